// Times the application's start under the offscreen platform against the stand-in service:
// process start → the splash's first frame (goal: 250 ms), → the home route on screen (goal:
// 850 ms; the splash's own minimum is 800 ms), and the peak resident memory at that moment
// (goal: under 120 MB).
//
// The bench runs the start in a child process of its own (the same start as the entry, with
// in-memory preferences whose terms are already agreed and a secret store in memory), serves
// the stand-in service itself, and measures from just before the child is started, so process
// creation and library loading count.
//
//   bench_startup [runs]          # default 5 runs

#include "app/storage_paths.h"
#include "page_bench.h"
#include "config/app_config.h"
#include "main_common.h"
#include "shared/core/router.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "support/fake_platform.h"
#include "support/fake_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {


int runChild(int argc, char **argv, const QString &serviceUrl)
{
    QGuiApplication app(argc, argv);
    configureApplication();
    AppConfig::setApiBaseUrlOverride(QUrl(serviceUrl));

    QTemporaryDir files;
    auto store = std::make_shared<MemoryKeyValueStore>();
    store->values.insert(QLatin1String(AppPreferences::kUserTermAgreed), true);
    auto container = createRootContainer(store, std::make_shared<DeviceInfo>());
    container->overrideWith(secretStoreProvider, std::shared_ptr<SecretStore>(std::make_shared<FakeSecretStore>()));
    container->overrideWith(storagePathsProvider,
                            std::make_shared<StoragePaths>(StoragePaths{files.filePath(QStringLiteral("cache")),
                                                                        files.filePath(QStringLiteral("Music"))}));

    qint64 firstFrameNs = 0;
    qint64 homeRouteNs = 0;
    bool homeShown = false;
    int code = 1;
    {
        QQmlApplicationEngine engine;
        QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [&](QObject *object, const QUrl &) {
            auto *window = qobject_cast<QQuickWindow *>(object);
            if (!window)
                return;
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [&, window] {
                const qint64 now = benchMonotonicNs();
                if (!firstFrameNs) {
                    firstFrameNs = now;
                    return;
                }
                if (homeShown) {
                    std::printf("first_frame_ns=%lld\nhome_route_ns=%lld\nhome_ns=%lld\npeak_rss_kb=%lld\n",
                                firstFrameNs, homeRouteNs, now, benchResidentKb());
                    std::fflush(stdout);
                    homeShown = false;
                    QObject::disconnect(window, &QQuickWindow::frameSwapped, nullptr, nullptr);
                    QCoreApplication::exit(0);
                }
            });
        });
        Router &router = container->read(routerProvider);
        QObject::connect(&router, &Router::locationChanged, &router, [&] {
            if (router.location() == QLatin1String("/home") && !homeRouteNs) {
                homeRouteNs = benchMonotonicNs();
                homeShown = true;
            }
        });
        QTimer::singleShot(15000, &app, [] {
            std::fprintf(stderr, "the home route was not shown within 15 s\n");
            QCoreApplication::exit(1);
        });
        if (mountRoot(engine, *container))
            code = QGuiApplication::exec();
        unmountRoot(engine);
    }
    container.reset();
    return code;
}

struct Run {
    double firstFrameMs = 0;
    double homeRouteMs = 0; // the boot's go to /home, before the shell is built and drawn
    double homeMs = 0;
    double peakMb = 0;
};

std::optional<Run> runOnce(const QString &program, const QString &serviceUrl)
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
    child.start(program, {QStringLiteral("--child"), serviceUrl});
    // The stand-in service answers on this loop while the child starts.
    loop.exec();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;

    qint64 firstFrameNs = 0, homeRouteNs = 0, homeNs = 0, peakKb = 0;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        if (line.startsWith("first_frame_ns="))
            firstFrameNs = value.toLongLong();
        else if (line.startsWith("home_route_ns="))
            homeRouteNs = value.toLongLong();
        else if (line.startsWith("home_ns="))
            homeNs = value.toLongLong();
        else if (line.startsWith("peak_rss_kb="))
            peakKb = value.toLongLong();
    }
    if (!firstFrameNs || !homeNs)
        return std::nullopt;
    return Run{(firstFrameNs - startNs) / 1e6, (homeRouteNs - startNs) / 1e6, (homeNs - startNs) / 1e6, peakKb / 1024.0};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    FakeService service;
    service.seedDev();
    if (!service.start()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }

    std::vector<double> firstFrame, home, peak;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> run = runOnce(QCoreApplication::applicationFilePath(), service.baseUrl().toString());
        if (!run) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        std::printf("run %d: first frame %.1f ms, home route %.1f ms, home on screen %.1f ms, peak RSS %.1f MB\n",
                    i + 1, run->firstFrameMs, run->homeRouteMs, run->homeMs, run->peakMb);
        firstFrame.push_back(run->firstFrameMs);
        home.push_back(run->homeMs);
        peak.push_back(run->peakMb);
    }
    std::printf("median of %d: first frame %.1f ms (goal 250), home %.1f ms (goal 850), peak RSS %.1f MB (goal 120)\n",
                runs, benchMedian(firstFrame), benchMedian(home), benchMedian(peak));
    return 0;
}
