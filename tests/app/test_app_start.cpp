#include "app/storage_paths.h"
#include "config/app_config.h"
#include "main_common.h"
#include "shared/core/api_client.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "support/fake_platform.h"
#include "support/await_task.h"
#include "support/fake_service.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

// The common start: the root container with its overrides, the root view, a call to the
// stand-in service through the container's ApiClient, and a clean teardown.
class TestAppStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsTalksToTheServiceAndExitsCleanly()
    {
        FakeService service;
        service.seedDev();
        QVERIFY(service.start());
        AppConfig::setApiBaseUrlOverride(service.baseUrl());
        configureApplication();

        auto deviceInfo = std::make_shared<DeviceInfo>();
        auto container = createRootContainer(std::make_shared<MemoryKeyValueStore>(), deviceInfo);
        container->overrideWith(secretStoreProvider, std::shared_ptr<SecretStore>(std::make_shared<FakeSecretStore>()));
        QTemporaryDir files;
        container->overrideWith(storagePathsProvider,
                                std::make_shared<StoragePaths>(StoragePaths{files.filePath(QStringLiteral("cache")),
                                                                            files.filePath(QStringLiteral("Music"))}));
        QCOMPARE(&container->read(deviceInfoProvider), deviceInfo.get());
        {
            QQmlApplicationEngine engine;
            QVERIFY(mountRoot(engine, *container));
            auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
            QVERIFY(window);
            QCOMPARE(window->title(), QStringLiteral("Miravo"));
            QCOMPARE(ProviderContainer::of(window), container.get());

            const auto result = awaitTask(container->read(apiClientProvider).get("/api/v1/config/settings"));
            QVERIFY(result.isOk());
            QCOMPARE(service.count("GET", "/api/v1/config/settings"), 1);

            // Closing the window ends the application: nothing refuses the close, and the
            // application quits with its last window.
            QVERIFY(QGuiApplication::quitOnLastWindowClosed());
            QVERIFY(window->close());
            QVERIFY(!window->isVisible());
        }
        container.reset();
        AppConfig::setApiBaseUrlOverride({});
    }
};

QTEST_MAIN(TestAppStart)
#include "test_app_start.moc"
