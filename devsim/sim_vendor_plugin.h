#pragma once

#include "features/diagnostics/services/vendor_plugin.h"
#include "shared/core/work_scope.h"

#include <QByteArray>
#include <QList>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class ClockTimer;
class SimCentral;
class SimLoudspeaker;

// The native vendor plugin, simulated on the simulated loudspeakers' own model: their storages
// and files, their advertising and the central's adapter. A file uploaded here is a file of that
// loudspeaker, so the RCSP page lists it too. Time runs on the central's clock.
class SimulatedVendorPlugin final : public VendorPlugin {
    Q_OBJECT
public:
    static constexpr auto fileListDelay = std::chrono::milliseconds(300);
    static constexpr auto progressInterval = std::chrono::milliseconds(100);
    static constexpr auto formatStepInterval = std::chrono::milliseconds(200);
    static constexpr qint64 uploadBytesPerTick = 20 * 1024; // about 200 KB/s

    SimulatedVendorPlugin(SimCentral &central, QList<SimLoudspeaker *> loudspeakers, QObject *parent = nullptr);

    QCoro::Task<Result<QVariant, ChannelError>> invoke(QString method, std::optional<QVariantMap> args) override;
    void listen() override { ++m_listeners; }
    void cancel() override
    {
        if (m_listeners > 0)
            --m_listeners;
    }

    // Whether a loudspeaker answers a scan; by default its device's advertising flag (the
    // developer world advertises by hand and says so here).
    std::function<bool(const SimLoudspeaker &)> isAdvertising;

    // The developer shortcut dropped the link of the connected loudspeaker.
    void linkDropped();
    SimLoudspeaker *connected() const { return m_connected; }

private:
    using Answer = Result<QVariant, ChannelError>;
    void send(const QString &type, std::optional<QVariantMap> data = std::nullopt);
    void after(std::chrono::milliseconds delay, std::function<void()> fn);
    void endScan();
    // Ends the link's scope and begins the next.
    void endLink();
    int storageBit() const;
    QVariantList rootFiles() const;
    Answer scan(const QVariantMap &args);
    Answer connectTo(const QString &id);
    Answer upload(const QVariantMap &args);
    Answer format();
    static Answer fail(const QString &code, const QString &message);
    struct Upload {
        WorkScopePtr link;
        QByteArray content;
        QString name;
        qint64 start = 0;
        qint64 sent = 0;
    };
    void uploadTick(const std::shared_ptr<Upload> &upload);

    SimCentral &m_central;
    QList<QPointer<SimLoudspeaker>> m_loudspeakers;
    QPointer<SimLoudspeaker> m_connected;
    int m_listeners = 0;
    bool m_scanning = false;
    QPointer<ClockTimer> m_scanTimer;
    // The current link's: only its end ends what runs; every accepted request gets its outcome.
    WorkScopePtr m_linkScope = WorkScope::create(QStringLiteral("sim plugin link"));
};
