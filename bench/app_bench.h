#pragma once

// What the benches that run the application share, linking no more than the application links
// (and the in-memory platform fakes): clocks (this thread's CPU time, the monotonic clock), the
// peak resident memory, a spin of the event loop with a limit, the median, the root container as
// the entry makes it, the application run in a child process of its own, and the stand-in
// service as a program of its own.

#include "shared/services/storage_paths.h"
#include "config/app_config.h"
#include "main_common.h"
#include "shared/core/router.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "support/fake_platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

inline qint64 benchThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline qint64 benchMonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// VmHWM (peak) or VmRSS (now) of this process in kB.
inline qint64 benchResidentKb(const char *field = "VmHWM:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Brings the peak down to what is resident now, so the next peak belongs to the next step.
inline bool benchResetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Runs the event loop until `done` or `limitMs` passed; false on the limit.
inline bool benchSpinFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline double benchMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double benchMax(const std::vector<double> &values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The root container as the entry makes it, with in-memory preferences whose terms are already
// agreed, `secrets` for the secret store and the cache and music folders in `files`.
inline std::unique_ptr<ProviderContainer> benchRootContainer(const QTemporaryDir &files,
                                                             std::shared_ptr<FakeSecretStore> secrets = {})
{
    auto store = std::make_shared<MemoryKeyValueStore>();
    store->values.insert(QLatin1String(AppPreferences::kUserTermAgreed), true);
    auto container = createRootContainer(store, std::make_shared<DeviceInfo>());
    if (!secrets)
        secrets = std::make_shared<FakeSecretStore>();
    container->overrideWith(secretStoreProvider, std::shared_ptr<SecretStore>(std::move(secrets)));
    container->overrideWith(storagePathsProvider,
                            std::make_shared<StoragePaths>(StoragePaths{files.filePath(QStringLiteral("cache")),
                                                                        files.filePath(QStringLiteral("Music"))}));
    return container;
}

// In a child process: the application started as its entry starts it (configured, against
// `serviceUrl`, over benchRootContainer), run until something calls QCoreApplication::exit, or
// ended with 1 after `limitMs`. `onHome` runs when the route first becomes /home, `onFrame` after
// every frame of the window. `onPhase`, when given, hears the start's steps up to the root view
// ("main", "QGuiApplication", "configured": the container and the engine made, "root_view": the
// root view loaded and shown).
inline int benchRunApplication(int argc, char **argv, const QString &serviceUrl, std::shared_ptr<FakeSecretStore> secrets,
                               int limitMs, const std::function<void()> &onHome,
                               const std::function<void(ProviderContainer &)> &onFrame,
                               const std::function<void(const char *)> &onPhase = {})
{
    auto phase = [&onPhase](const char *name) {
        if (onPhase)
            onPhase(name);
    };
    phase("main");
    QGuiApplication app(argc, argv);
    phase("QGuiApplication");
    configureApplication();
    AppConfig::setApiBaseUrlOverride(QUrl(serviceUrl));
    QTemporaryDir files;
    std::unique_ptr<ProviderContainer> container = benchRootContainer(files, std::move(secrets));
    int code = 1;
    {
        QQmlApplicationEngine engine;
        phase("configured");
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [&](QObject *object, const QUrl &) {
            auto *window = qobject_cast<QQuickWindow *>(object);
            if (!window)
                return;
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { onFrame(*container); });
        });
        Router &router = container->read(routerProvider);
        bool home = false;
        QObject::connect(&router, &Router::locationChanged, &router, [&] {
            if (router.location() == QLatin1String("/home") && !home) {
                home = true;
                onHome();
            }
        });
        QTimer::singleShot(limitMs, &app, [limitMs] {
            std::fprintf(stderr, "the application's run did not end within %d s\n", limitMs / 1000);
            QCoreApplication::exit(1);
        });
        if (mountRoot(engine, *container)) {
            phase("root_view");
            code = QGuiApplication::exec();
        }
        unmountRoot(engine);
    }
    container.reset();
    return code;
}

// Runs `program` with `args` under the offscreen platform (and the software scene graph unless
// QT_QUICK_BACKEND names another), turning this thread's event loop meanwhile so that a stand-in
// served here answers it. Its "key=value" output lines; nothing when it failed. `startedNs`: the
// monotonic clock just before the start (process creation and loading count).
inline std::optional<QHash<QByteArray, QByteArray>> benchRunProgram(const QString &program, const QStringList &args,
                                                                    qint64 *startedNs = nullptr)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!env.contains(QStringLiteral("QT_QUICK_BACKEND")))
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    const qint64 startNs = benchMonotonicNs();
    child.start(program, args);
    if (startedNs)
        *startedNs = startNs;
    if (child.state() != QProcess::NotRunning)
        loop.exec();
    if (child.state() != QProcess::NotRunning || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return values;
}

// benchRunProgram with this program.
inline std::optional<QHash<QByteArray, QByteArray>> benchRunChild(const QStringList &args, qint64 *startedNs = nullptr)
{
    return benchRunProgram(QCoreApplication::applicationFilePath(), args, startedNs);
}

#ifndef MIRAVO_DEV_SERVICE_PATH
#define MIRAVO_DEV_SERVICE_PATH "miravo-dev-service"
#endif

// The stand-in service as a program of its own (`program`: miravo-dev-service) on a free port,
// seeded as a developer's; ended with this object. Its address is empty when it did not start.
class BenchStandInProgram {
public:
    explicit BenchStandInProgram(const QString &program)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
        // It prints its address once it listens.
        benchSpinFor(
            [this] {
                m_process.waitForReadyRead(100);
                const QByteArray line = m_process.readLine();
                const qsizetype at = line.indexOf("http://");
                if (at >= 0)
                    m_url = QString::fromUtf8(line.mid(at).trimmed());
                return !m_url.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            10000);
    }
    ~BenchStandInProgram()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    BenchStandInProgram(const BenchStandInProgram &) = delete;
    BenchStandInProgram &operator=(const BenchStandInProgram &) = delete;

    QString url() const { return m_url; }

private:
    QProcess m_process;
    QString m_url;
};
