#pragma once

#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

class SystemDescription;
struct DeviceInfo;

// What runs while the splash page shows: local storage, the terms consent on first start, the
// settled sign-in state, the attribution tracker's service track, the service's settings, the
// description of this computer, the audio engine and the payment recovery. A step that fails is
// logged and the sequence goes on with what the step left, so a fault never keeps the splash up.
class BootSequence : public QObject {
    Q_OBJECT
public:
    // The splash shows at least this long, counted from the start of the sequence.
    static constexpr std::chrono::milliseconds minimumDuration{800};

    explicit BootSequence(ProviderContainer &container, QObject *parent = nullptr);

    // Runs the sequence on the first call; later calls wait for that run and get its answer.
    // True: the application may go on; false: the user refused the terms and the application
    // is closing.
    QCoro::Task<bool> premise();
    // Starts the sequence without waiting for it; nothing happens when it already runs or ran.
    // The entry starts it before the scene is loaded, so the splash's minimum time counts from
    // the application's start-up rather than from the creation of the splash page.
    void start();
    bool isStarted() const { return m_running || m_result.has_value(); }
    bool isFinished() const { return m_result.has_value(); }

    // The name and version of this computer's system, as the request headers carry it.
    static void describePlatform(DeviceInfo &info, const SystemDescription &system);
    // The first of http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY that exists decides (an
    // existing empty one too); none: false.
    static bool hasProxy(const SystemDescription &system);

Q_SIGNALS:
    void finished(bool goOn);

private:
    QCoro::Task<bool> run();

    ProviderContainer &m_container;
    bool m_running = false;
    std::optional<bool> m_result;
};

extern const Provider<BootSequence> bootSequenceProvider;
