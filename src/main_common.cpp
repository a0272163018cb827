#include "main_common.h"

#include "build_config.h"
#include "shared/core/provider_container.h"
#include "shared/models/device_info.h"
#include "shared/providers/global_providers.h"
#include "shared/services/key_value_store.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

void configureApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Miravo"));
    QCoreApplication::setApplicationName(QStringLiteral("Miravo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRAVO_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Miravo"));
    // Named explicitly: under the C locale fontconfig would pick Japanese glyphs for Han text.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
}

std::unique_ptr<ProviderContainer> createRootContainer(std::shared_ptr<KeyValueStore> store,
                                                       std::shared_ptr<DeviceInfo> deviceInfo)
{
    auto container = std::make_unique<ProviderContainer>();
    container->overrideWith(keyValueStoreProvider, std::move(store));
    container->overrideWith(deviceInfoProvider, std::move(deviceInfo));
    return container;
}

bool mountRoot(QQmlApplicationEngine &engine, ProviderContainer &container)
{
    container.attachTo(&engine);
    // Qt 6.4 does not look for modules under the resource prefix of qt_add_qml_module (6.5
    // does); without it, files in the module's subfolders could not `import Miravo`.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/Miravo.qml")));
    return !engine.rootObjects().isEmpty();
}

int mainCommon(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    configureApplication();

    auto store = std::make_shared<SettingsKeyValueStore>();
    auto deviceInfo = std::make_shared<DeviceInfo>();
    std::unique_ptr<ProviderContainer> container = createRootContainer(store, deviceInfo);

    int code = 1;
    {
        QQmlApplicationEngine engine;
        if (mountRoot(engine, *container))
            code = QGuiApplication::exec();
    }
    container.reset();
    return code;
}
