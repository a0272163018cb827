#include "shared/core/provider_container.h"
#include "shared/providers/global_providers.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/system_color_scheme.h"
#include "shared/widgets/app_theme.h"
#include "support/fake_platform.h"
#include "support/fake_system_color_scheme.h"
#include "support/manual_clock.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

using namespace std::chrono_literals;

namespace {
// What a screen binds to: the singleton as QML builds it, through the engine's container.
constexpr auto kScreen = R"(
import QtQuick
import Miravo

Rectangle {
    property bool dark: Theme.dark
    color: Theme.surface
}
)";
} // namespace

class TestThemeQml : public QObject {
    Q_OBJECT

    struct Screen {
        std::shared_ptr<MemoryKeyValueStore> store = std::make_shared<MemoryKeyValueStore>();
        std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
        std::shared_ptr<FakeSystemColorScheme> system;
        std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
        std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
        std::unique_ptr<QObject> root;

        Screen(const QString &storedMode, bool systemDark)
            : system(std::make_shared<FakeSystemColorScheme>(systemDark))
        {
            if (!storedMode.isEmpty())
                store->values.insert(QStringLiteral("theme_mode"), storedMode);
            container->overrideWith(keyValueStoreProvider, std::shared_ptr<KeyValueStore>(store));
            container->overrideWith(clockProvider, std::shared_ptr<Clock>(clock));
            container->overrideWith(systemColorSchemeProvider, std::shared_ptr<SystemColorScheme>(system));
            container->attachTo(engine.get());
            engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
            QQmlComponent component(engine.get());
            component.setData(kScreen, QUrl(QStringLiteral("qrc:/test/Screen.qml")));
            root.reset(component.create());
            if (!root)
                qWarning() << component.errors();
        }
        ~Screen()
        {
            root.reset();
            engine.reset();
        }
        bool dark() const { return root->property("dark").toBool(); }
        QColor colour() const { return root->property("color").value<QColor>(); }
    };

private Q_SLOTS:
    void storedModeReachesTheScreens_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << "dark" << false << true;
        QTest::newRow("light, system dark") << "light" << true << false;
        QTest::newRow("none, system dark") << QString() << true << true;
        QTest::newRow("none, system light") << QString() << false << false;
    }
    void storedModeReachesTheScreens()
    {
        QFETCH(QString, stored);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        Screen screen(stored, systemDark);
        QVERIFY(screen.root);
        QCOMPARE(screen.dark(), dark);
        QCOMPARE(screen.colour(), dark ? AppTheme::darkTheme().surface : AppTheme::lightTheme().surface);
    }

    // Every text style's line is 1.4 times its size: three lines of a text set in a style stand
    // 4.2 sizes high, whatever the font's own line spacing.
    void textStylesLineHeight_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("size");
        QTest::newRow("headline-large") << "headlineLarge" << 24;
        QTest::newRow("title-medium") << "titleMedium" << 16;
        QTest::newRow("body-small") << "bodySmall" << 14;
        QTest::newRow("label-small") << "labelSmall" << 10;
    }
    void textStylesLineHeight()
    {
        QFETCH(QString, style);
        QFETCH(int, size);
        Screen screen(QStringLiteral("light"), false);
        QVERIFY(screen.root);
        QQmlComponent component(screen.engine.get());
        component.setData(QStringLiteral("import QtQuick\nimport Miravo\nThemeText { font: Theme.%1; text: \"一\\n二\\n三\" }")
                              .arg(style)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/test/Text.qml")));
        std::unique_ptr<QObject> text(component.create());
        QVERIFY2(text, qPrintable(component.errorString()));
        QCOMPARE(text->property("font").value<QFont>().pixelSize(), size);
        QCOMPARE(text->property("lineCount").toInt(), 3);
        // Within a pixel: Qt Quick rounds the box of a text.
        QVERIFY2(qAbs(text->property("implicitHeight").toReal() - 3 * 1.4 * size) <= 1.01,
                 qPrintable(text->property("implicitHeight").toString()));
    }

    void modeChangeMovesTheScreenOver200ms()
    {
        Screen screen(QStringLiteral("light"), false);
        QVERIFY(screen.root);
        const QColor light = AppTheme::lightTheme().surface;
        const QColor dark = AppTheme::darkTheme().surface;

        screen.container->read(themeModeProvider).setThemeMode(ThemeMode::Dark);
        QVERIFY(screen.dark());
        QCOMPARE(screen.colour(), light);
        screen.clock->advance(96ms);
        QVERIFY(screen.colour() != light && screen.colour() != dark);
        screen.clock->advance(112ms);
        QCOMPARE(screen.colour(), dark);

        // In system mode the platform's scheme is followed while the screen is up.
        screen.container->read(themeModeProvider).setThemeMode(ThemeMode::System);
        QVERIFY(!screen.dark());
        screen.clock->advance(208ms);
        QCOMPARE(screen.colour(), light);
        screen.system->setDark(true);
        screen.clock->advance(208ms);
        QVERIFY(screen.dark());
        QCOMPARE(screen.colour(), dark);
    }
};

QTEST_MAIN(TestThemeQml)
#include "test_theme_qml.moc"
