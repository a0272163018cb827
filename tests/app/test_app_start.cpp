#include "config/app_config.h"
#include "main_common.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/storage_paths.h"
#include "shared/upgrade/upgrade_api_service.h"
#include "support/await_task.h"
#include "support/clock_pump.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_platform.h"
#include "support/fake_profile_routes.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"
#include "support/qml_test_support.h"
#include "ui/root_view_harness.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

using namespace std::chrono_literals;

namespace {

// The stand-in with the developer's data, and the application configured against it.
bool appStartAgainst(FakeService &service)
{
    service.seedDev();
    if (!service.start())
        return false;
    AppConfig::setApiBaseUrlOverride(service.baseUrl());
    configureApplication();
    return true;
}

// The root container as the entry makes it, its secrets in memory and its folders in `files`.
std::unique_ptr<ProviderContainer> appStartContainer(std::shared_ptr<KeyValueStore> store,
                                                     std::shared_ptr<DeviceInfo> deviceInfo, const QTemporaryDir &files)
{
    auto container = createRootContainer(std::move(store), std::move(deviceInfo));
    container->overrideWith(secretStoreProvider, std::shared_ptr<SecretStore>(std::make_shared<FakeSecretStore>()));
    const StoragePaths paths{files.filePath(QStringLiteral("cache")), files.filePath(QStringLiteral("Music"))};
    container->overrideWith(storagePathsProvider, std::make_shared<StoragePaths>(paths));
    return container;
}

} // namespace

// The common start: the root container with its overrides, the root view, a call to the
// stand-in service through the container's ApiClient, and a clean teardown.
class TestAppStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsTalksToTheServiceAndExitsCleanly()
    {
        FakeService service;
        QVERIFY(appStartAgainst(service));
        auto deviceInfo = std::make_shared<DeviceInfo>();
        QTemporaryDir files;
        auto container = appStartContainer(std::make_shared<MemoryKeyValueStore>(), deviceInfo, files);
        QCOMPARE(&container->read(deviceInfoProvider), deviceInfo.get());
        {
            auto engine = std::make_unique<QQmlApplicationEngine>();
            QVERIFY(mountRoot(*engine, *container));
            auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
            QVERIFY(window);
            QCOMPARE(window->title(), QStringLiteral("Miravo"));
            QCOMPARE(ProviderContainer::of(window), container.get());
            // Shown by the entry, with the application's identity for the task switcher.
            QVERIFY(window->isVisible());
            QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("miravo"));
            // What shows only while a close waits is not made at the start.
            QVERIFY(!qmltest::findItem(window->contentItem(), QStringLiteral("windowClosingCover")));
            // Qt's own dialogs and controls speak the app's language, whatever the system's.
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
            QCOMPARE(QCoreApplication::translate("FileDialog", "File name"), QStringLiteral("文件名"));
            // The icon comes with the first frame.
            QTRY_VERIFY(!QGuiApplication::windowIcon().isNull());
            const QList<QSize> iconSizes = QGuiApplication::windowIcon().availableSizes();
            for (int size : {16, 32, 48, 256})
                QVERIFY2(iconSizes.contains(QSize(size, size)), qPrintable(QString::number(size)));

            const auto result = awaitTask(container->read(apiClientProvider).get("/api/v1/config/settings"));
            QVERIFY(result.isOk());
            QCOMPARE(service.count("GET", "/api/v1/config/settings"), 1);

            // Closing the window ends the application: nothing refuses the close, and the
            // application quits with its last window.
            QVERIFY(QGuiApplication::quitOnLastWindowClosed());
            QVERIFY(window->close());
            QVERIFY(!window->isVisible());
            endRootView(engine, container);
        }
        AppConfig::setApiBaseUrlOverride({});
    }

    // The boot starts before the scene exists, so on a first start the terms dialog is asked
    // for before there is a dialog host: the host shows it once it is built, the answer lets the
    // boot go on, and the splash leaves for /home once, 800 ms after the boot began. Nothing goes
    // to the service before the user agreed, not even the renewal of a pair an earlier run left.
    void firstStartAsksForTheTermsBeforeTheHostExists()
    {
        FakeService service;
        QVERIFY(appStartAgainst(service));

        auto store = std::make_shared<MemoryKeyValueStore>();
        auto clock = std::make_shared<ManualClock>();
        QTemporaryDir files;
        auto container = appStartContainer(store, std::make_shared<DeviceInfo>(), files);
        auto secrets = std::make_shared<FakeSecretStore>();
        secrets->values.insert(QStringLiteral("_ACCESS_TOKEN"), QStringLiteral("expired"));
        secrets->values.insert(QStringLiteral("_REFRESH_TOKEN"), service.issueRefreshToken(QStringLiteral("u1")));
        container->overrideWith(secretStoreProvider, std::shared_ptr<SecretStore>(secrets));
        container->overrideWith(clockProvider, std::shared_ptr<Clock>(clock));
        container->overrideWith(mediaPlayerBackendProvider,
                                std::shared_ptr<MediaPlayerBackend>(std::make_shared<FakeMediaPlayerBackend>()));
        Router &router = container->read(routerProvider);
        int homeArrivals = 0;
        QObject::connect(&router, &Router::locationChanged, &router, [&] {
            if (router.location() == QLatin1String("/home"))
                ++homeArrivals;
        });
        {
            auto engine = std::make_unique<QQmlApplicationEngine>();
            QVERIFY(mountRoot(*engine, *container));
            auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
            QVERIFY(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QVERIFY(qmltest::findText(window->contentItem(), QStringLiteral("服务协议和隐私政策")));
            QCOMPARE(router.location(), QStringLiteral("/splash"));
            pumpEvents();
            QCOMPARE(service.requests().size(), 0);

            qmltest::click(qmltest::findItem(window->contentItem(), QStringLiteral("agreeButton")));
            QTRY_VERIFY(container->read(appPreferencesProvider).userTermAgreed());
            QTRY_COMPARE(service.count("POST", "/api/v1/auth/refresh-token"), 1);
            QTRY_COMPARE(service.count("GET", "/api/v1/config/settings"), 1);

            clock->advance(799ms);
            QCOMPARE(router.location(), QStringLiteral("/splash"));
            clock->advance(1ms);
            QTRY_COMPARE(router.location(), QStringLiteral("/home"));
            QTRY_VERIFY(qmltest::findItem(window->contentItem(), QStringLiteral("centerButton")));
            QCOMPARE(homeArrivals, 1);
            endRootView(engine, container);
        }
        AppConfig::setApiBaseUrlOverride({});
    }

    // The root view's end stops the shell's work (its update check, which the service holds) and
    // leaves the popup check of the last navigation queued. Both run out before the container
    // goes: nothing the container made is held past its end, where a later turn would run it
    // against what the container freed.
    void nothingOfTheViewOutlivesItsContainer()
    {
        FakeService service;
        QVERIFY(appStartAgainst(service));
        service.hang(QLatin1String(UpgradeApiService::upgradePath));
        // No popup opens: an open one waits for its answer, whatever becomes of the view.
        for (const QString &page : {QStringLiteral("home"), QStringLiteral("dubbing")})
            FakeProfileRoutes::of(service)->setPopups(page, QStringLiteral("enter"), {});
        auto store = std::make_shared<MemoryKeyValueStore>();
        store->values.insert(QLatin1String(AppPreferences::kUserTermAgreed), true);
        auto clock = std::make_shared<ManualClock>();
        QTemporaryDir files;
        auto container = appStartContainer(store, std::make_shared<DeviceInfo>(), files);
        container->overrideWith(clockProvider, std::shared_ptr<Clock>(clock));
        container->overrideWith(mediaPlayerBackendProvider,
                                std::shared_ptr<MediaPlayerBackend>(std::make_shared<FakeMediaPlayerBackend>()));
        std::weak_ptr<Router> router;
        {
            auto engine = std::make_unique<QQmlApplicationEngine>();
            QVERIFY(mountRoot(*engine, *container));
            router = container->existing(routerProvider);
            QVERIFY(!router.expired());
            clock->advance(800ms);
            QTRY_COMPARE(router.lock()->location(), QStringLiteral("/home"));
            QTRY_COMPARE(service.count("GET", QLatin1String(UpgradeApiService::upgradePath)), 1);
            [[maybe_unused]] auto editor = router.lock()->pushNamed(QStringLiteral("dubbing"));
            endRootView(engine, container);
        }
        QVERIFY(router.expired());
        AppConfig::setApiBaseUrlOverride({});
    }

    // A window maximised when the application ended opens maximised at the next start.
    void aMaximisedWindowOpensMaximised()
    {
        FakeService service;
        QVERIFY(appStartAgainst(service));
        auto store = std::make_shared<MemoryKeyValueStore>();
        QTemporaryDir files;
        for (const bool restart : {false, true}) {
            auto container = appStartContainer(store, std::make_shared<DeviceInfo>(), files);
            container->overrideWith(mediaPlayerBackendProvider,
                                    std::shared_ptr<MediaPlayerBackend>(std::make_shared<FakeMediaPlayerBackend>()));
            {
                auto engine = std::make_unique<QQmlApplicationEngine>();
                QVERIFY(mountRoot(*engine, *container));
                auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
                QVERIFY(window);
                QVERIFY(QTest::qWaitForWindowExposed(window));
                if (!restart) {
                    window->showMaximized();
                    QTRY_VERIFY(window->windowStates().testFlag(Qt::WindowMaximized));
                } else {
                    QVERIFY(window->isVisible());
                    QVERIFY(window->windowStates().testFlag(Qt::WindowMaximized));
                }
                endRootView(engine, container);
            }
        }
        AppConfig::setApiBaseUrlOverride({});
    }
};

QTEST_MAIN(TestAppStart)
#include "test_app_start.moc"
