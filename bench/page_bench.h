#pragma once

// What the page benches share: clocks (this thread's CPU time, the monotonic clock), the peak
// resident memory, a spin of the event loop with a limit, the median, the live delegates of a
// list and a scroll through its pages, the root container as the entry makes it, the sign-in,
// the root view signed in against the in-process stand-in, and the application run in a child
// process of its own.

#include "features/auth/providers/auth_notifier.h"
#include "support/fake_auth_routes.h"
#include "ui/root_view_harness.h"

#include <QCoroFuture>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QQuickItem>
#include <QTimer>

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

// Every item a list holds for its rows (header and footer included), the reuse pool's too: a list
// that reuses delegates keeps those that left its area for the next layouts, hidden by culling,
// which leaves them visible items.
inline int benchDelegateItems(QQuickItem *list)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    int items = 0;
    for (QQuickItem *child : content->childItems())
        items += child->isVisible() ? 1 : 0;
    return items;
}

// The delegates a list shows or keeps ready: those within its view and its cache margin
// (`cacheBuffer`) on either side, header and footer included. Pooled delegates lie outside.
inline int benchLiveDelegates(QQuickItem *list)
{
    auto *content = list->property("contentItem").value<QQuickItem *>();
    const qreal cache = list->property("cacheBuffer").toReal();
    const qreal top = list->property("contentY").toReal() - cache;
    const qreal bottom = list->property("contentY").toReal() + list->height() + cache;
    int live = 0;
    for (QQuickItem *child : content->childItems())
        live += child->isVisible() && child->y() + child->height() > top && child->y() < bottom ? 1 : 0;
    return live;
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

// The first object under `root` (itself included) whose class is `className`.
inline QObject *benchFindByClass(QObject *root, const char *className)
{
    if (!root)
        return nullptr;
    if (root->inherits(className))
        return root;
    for (QObject *child : root->children()) {
        if (QObject *found = benchFindByClass(child, className))
            return found;
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = benchFindByClass(child, className))
                return found;
        }
    }
    return nullptr;
}

// Signs in by phone with the stand-in's code (its sign-in routes must be installed).
inline bool benchSignIn(ProviderContainer &container, const QString &phone = QStringLiteral("13800138000"))
{
    AuthNotifier &auth = container.read(authProvider);
    QCoro::waitFor(auth.initialized());
    QCoro::waitFor(auth.loginWithPhoneCode(phone, QLatin1String(FakeAuthRoutes::devCode)));
    return auth.isAuthenticated();
}

// The root view in a 1280×800 window, signed in with the stand-in's phone and code. `install`
// adds the routes the bench needs before the view starts (the sign-in routes are always there).
inline bool benchStartSignedIn(RootViewHarness &harness, const std::function<void(FakeService &)> &install = {})
{
    FakeAuthRoutes::install(harness.service);
    if (install)
        install(harness.service);
    if (!harness.start(QStringLiteral("light")))
        return false;
    harness.window->resize(1280, 800);
    harness.window->show();
    return benchSignIn(*harness.container);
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

// Main-thread CPU time from the model's change to the end of the next frame, one sample a change.
class BenchChangeToFrame {
public:
    BenchChangeToFrame(QAbstractItemModel *model, QQuickWindow *window)
    {
        auto begin = [this] {
            if (m_start < 0)
                m_start = benchThreadCpuNs();
            framed = false;
        };
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, model, begin);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model, begin);
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model, begin);
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this] {
            if (m_start < 0)
                return;
            samples.push_back((benchThreadCpuNs() - m_start) / 1e6);
            m_start = -1;
            framed = true;
        }, Qt::DirectConnection);
    }

    std::vector<double> samples;
    bool framed = false; // a frame ended since the last change

private:
    qint64 m_start = -1;
};

// Scrolls `list` to its end until it holds `rows` rows, letting the view settle and pool what left
// the screen after each page; with `timing`, each page also waits for its frame. `maxLive`: the
// most live delegates after a page; `maxItems`: the most delegate items, the pooled ones too.
// False when no page came.
inline bool benchScrollToRows(QQuickItem *list, int rows, int *maxLive = nullptr,
                              const BenchChangeToFrame *timing = nullptr, int *maxItems = nullptr)
{
    while (list->property("count").toInt() < rows) {
        const int before = list->property("count").toInt();
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        if (!benchSpinFor([&] { return list->property("count").toInt() > before && (!timing || timing->framed); },
                          10000)) {
            std::fprintf(stderr, "no page after %d rows\n", before);
            return false;
        }
        benchSpinFor([] { return false; }, 20);
        if (maxLive)
            *maxLive = std::max(*maxLive, benchLiveDelegates(list));
        if (maxItems)
            *maxItems = std::max(*maxItems, benchDelegateItems(list));
    }
    return true;
}
