#include "main_common.h"

#include "app/boot_sequence.h"
#include "app/shell_warm_up.h"
#include "app/window_placement.h"
#include "build_config.h"
#include "config/qt_translations.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/auth/providers/sign_in_reactions.h"
#include "features/device/providers/device_connection.h"
#include "shared/core/api_client.h"
#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "shared/services/image_cache.h"
#include "shared/services/key_value_store.h"
#include "shared/services/login_launcher.h"
#include "shared/widgets/held_keys.h"
#include "shared/widgets/button_keys.h"
#include "shared/services/press_bursts.h"

#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/assets/icons/miravo_%1.png").arg(size), QSize(size, size));
    return icon;
}

void configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Miravo"));
    QCoreApplication::setApplicationName(QStringLiteral("Miravo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRAVO_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Miravo"));
    // The task switcher and the window list match the window to miravo.desktop by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("miravo"));
    // Named explicitly: under the C locale fontconfig would pick Japanese glyphs for Han text.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
    if (QCoreApplication *app = QCoreApplication::instance())
        installQtTranslations(*app);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        installInputFilters(*gui);
}

void installInputFilters(QGuiApplication &app)
{
    ButtonKeys::install(app);
    PressBursts::install(app);
    HeldKeys::install(app);
}

std::unique_ptr<ProviderContainer> createRootContainer(std::shared_ptr<KeyValueStore> store,
                                                       std::shared_ptr<DeviceInfo> deviceInfo)
{
    auto container = std::make_unique<ProviderContainer>();
    container->overrideWith(keyValueStoreProvider, std::move(store));
    container->overrideWith(deviceInfoProvider, std::move(deviceInfo));
    return container;
}

namespace {

// Decoding the icon's seven sizes (and finding Qt's image readers for them) took the first
// frame several milliseconds; the window system takes the icon whenever it comes.
void setIconAfterFirstFrame(QQuickWindow &window)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [connection] {
            QObject::disconnect(*connection);
            if (QGuiApplication::windowIcon().isNull())
                QGuiApplication::setWindowIcon(applicationIcon());
        },
        Qt::QueuedConnection);
}

} // namespace

bool mountRoot(QQmlApplicationEngine &engine, ProviderContainer &container)
{
    container.attachTo(&engine);
    // Qt 6.4 does not look for modules under the resource prefix of qt_add_qml_module (6.5
    // does); without it, files in the module's subfolders could not `import Miravo`.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The boot runs while the scene loads; the splash page then awaits this same run, and its
    // minimum time counts from here. A terms dialog it opens waits for the dialog host.
    container.read(bootSequenceProvider).start();
    // Pictures from the service go through a disk cache in the private cache folder.
    engine.setNetworkAccessManagerFactory(&container.read(imageCacheFactoryProvider));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Miravo.qml")));
    if (engine.rootObjects().isEmpty())
        return false;
    installSignInReactions(engine, container);
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst())) {
        setIconAfterFirstFrame(*window);
        // A close the user asked for that a page held goes through from here, whatever became of
        // that page; queued, so the window is never closed from inside the flow that allowed it.
        QObject::connect(&container.read(routerProvider), &Router::closeWindow, window, &QWindow::close,
                         Qt::QueuedConnection);
        ShellWarmUp::scheduleAfterFirstFrame(*window, engine, container);
        // The view is complete: its colour is the splash's and its place the saved one before
        // the window system sees it.
        WindowPlacement::restore(*window, container.read(keyValueStoreProvider));
        // Not show(): it puts a maximised window back to its normal size.
        window->setVisible(true);
    }
    return true;
}

namespace {

void dropFocus(QQuickItem *item)
{
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        dropFocus(child);
    if (item->hasFocus())
        item->setFocus(false);
}

} // namespace

void unmountRoot(QQmlApplicationEngine &engine)
{
    const QList<QObject *> roots = engine.rootObjects();
    for (QObject *root : roots) {
        auto *window = qobject_cast<QQuickWindow *>(root);
        if (!window)
            continue;
        if (WindowPlacement *placement = WindowPlacement::of(*window))
            placement->save();
        dropFocus(window->contentItem());
    }
}

void installSignInReactions(QObject &owner, ProviderContainer &container)
{
    std::shared_ptr<Router> router = container.handle(routerProvider);
    std::shared_ptr<LoginLauncher> launcher = container.handle(loginLauncherProvider);
    // Both reactions need a page on screen to open theirs; the launcher and the location check
    // keep repeated failures from stacking pages.
    auto startLogin = [router, launcher] {
        if (!router->rootStack().isEmpty())
            launcher->startLogin();
    };
    auto pushBindPhone = [router] {
        if (!router->rootStack().isEmpty() && router->location() != QLatin1String("/bind-phone"))
            [[maybe_unused]] auto page = router->pushNamed(QStringLiteral("bindPhone"));
    };
    // Ends with the engine, so no reaction outlives the screens.
    new SignInReactions(container.read(apiClientProvider), container.read(authProvider), std::move(startLogin),
                        std::move(pushBindPhone), &owner);
}

void closeDeviceLinkBeforeExit(ProviderContainer &container, const std::function<void()> &handleEvents)
{
    // Never made at exit: without a shared connection there is nothing to close.
    const std::shared_ptr<DeviceConnection> devices = container.existing(deviceConnectionProvider);
    if (!devices)
        return;
    bool finished = false;
    devices->closeForExit(DeviceConnection::exitLimit, [&finished] { finished = true; });
    // Events are handled by hand: a nested event loop would return at once after the
    // application's has been told to quit. The limit's own timer ends the wait; twice the limit
    // on the same clock is the last resort should that timer never come.
    Clock &clock = container.read(clockProvider);
    const qint64 start = clock.elapsedMs();
    while (!finished && clock.elapsedMs() - start < 2 * DeviceConnection::exitLimit.count()) {
        if (handleEvents)
            handleEvents();
        else
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

int mainCommon(int argc, char **argv, const EntryHooks &hooks)
{
    QGuiApplication app(argc, argv);
    configureApplication();

    auto store = std::make_shared<SettingsKeyValueStore>();
    auto deviceInfo = std::make_shared<DeviceInfo>();
    std::unique_ptr<ProviderContainer> container = createRootContainer(store, deviceInfo);
    if (hooks.prepare) {
        if (const int refused = hooks.prepare(*container); refused != 0)
            return refused;
    }

    int code = 1;
    {
        QQmlApplicationEngine engine;
        if (mountRoot(engine, *container)) {
            if (hooks.mounted)
                hooks.mounted(engine, *container);
            code = QGuiApplication::exec();
            // A transfer still running when the window closed is cancelled and the loudspeaker
            // let go (bounded), while the pages still stand.
            closeDeviceLinkBeforeExit(*container);
        }
        unmountRoot(engine);
    }
    container.reset();
    return code;
}
