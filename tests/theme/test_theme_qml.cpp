#include "shared/core/provider_container.h"
#include "shared/providers/global_providers.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/system_color_scheme.h"
#include "shared/widgets/app_theme.h"
#include "support/fake_platform.h"
#include "support/fake_system_color_scheme.h"
#include "support/manual_clock.h"
#include "support/qml_test_support.h"

#include <QFont>
#include <QQmlComponent>
#include <QRegularExpression>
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
// Where a QML file sets a theme text style on a text that does not take the style's line height:
// a plain Text, Label, TextArea or TextEdit (a ThemeText does; a text field takes it from a
// DocumentLineHeight inside it), or a ThemeText that sets a line height of its own. One entry per
// fault, "<line>: <type>", the source read as walkQmlFrames reads it.
QStringList textsMissingTheLineHeight(const QString &source)
{
    static const QRegularExpression themeFont(QStringLiteral(R"(^font\s*:\s*(Theme\.\w+|\w+\.font)\b)"));
    static const QRegularExpression ownLineHeight(QStringLiteral(R"(^lineHeight(Mode)?\s*:)"));
    struct Frame {
        QString type;
        int styledAt = 0; // the line that sets a theme style, 0 when none
        bool documentLineHeight = false;
    };
    QList<Frame> frames;
    QStringList faults;
    qmltest::walkQmlFrames(
        source,
        [&](const QString &type, int) {
            if (!frames.isEmpty() && type.endsWith(QLatin1String("DocumentLineHeight")))
                frames.last().documentLineHeight = true;
            frames.append({type});
        },
        [&] {
            const Frame frame = frames.takeLast();
            if (frame.styledAt == 0)
                return;
            const QString bare = frame.type.section(QLatin1Char('.'), -1);
            const bool field = bare == QLatin1String("TextArea") || bare == QLatin1String("TextEdit");
            if ((field && !frame.documentLineHeight) || bare == QLatin1String("Text") || bare == QLatin1String("Label"))
                faults.append(QStringLiteral("%1: %2").arg(frame.styledAt).arg(frame.type));
        },
        [&](QStringView rest, int line) {
            if (themeFont.match(rest).hasMatch()) {
                frames.last().styledAt = line;
            } else if (ownLineHeight.match(rest).hasMatch()
                       && frames.last().type.section(QLatin1Char('.'), -1) == QLatin1String("ThemeText")) {
                faults.append(QStringLiteral("%1: ThemeText with a line height of its own").arg(line));
            }
        });
    return faults;
}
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

    // The rule of every text style holds wherever a page sets one: no text of the application's
    // QML sets a theme style and keeps the font's own line spacing (or a proportion of it).
    void everyStyledTextTakesTheLineHeight()
    {
        QStringList faults;
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        for (const auto &[path, text] : files) {
            for (const QString &fault : textsMissingTheLineHeight(QString::fromUtf8(text)))
                faults.append(path + QLatin1Char(':') + fault);
        }
        QVERIFY(files.size() > 100);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A centred column is as wide as the space less its sides on a narrow window, the measure on
    // a wide one, never less than nothing; the pages take it from the theme rather than writing
    // the rule out again.
    void centredColumnWidth_data()
    {
        QTest::addColumn<qreal>("space");
        QTest::addColumn<qreal>("margin");
        QTest::addColumn<qreal>("measure");
        QTest::addColumn<qreal>("width");
        const qreal list = AppTheme::kListWidth;
        QTest::newRow("narrow") << 420.0 << 32.0 << list << 388.0;
        QTest::newRow("wide") << 1920.0 << 32.0 << list << list;
        QTest::newRow("a text's measure") << 1920.0 << 20.0 << qreal(AppTheme::kTextMeasure) << qreal(AppTheme::kTextMeasure);
        QTest::newRow("no room") << 20.0 << 32.0 << list << 0.0;
    }
    void centredColumnWidth()
    {
        QFETCH(qreal, space);
        QFETCH(qreal, margin);
        QFETCH(qreal, measure);
        QFETCH(qreal, width);
        QCOMPARE(AppTheme::columnWidth(space, margin, measure), width);
        if (measure == AppTheme::kListWidth)
            QCOMPARE(AppTheme::columnWidth(space, margin), width);
    }
    void everyCentredColumnComesFromTheTheme()
    {
        static const QRegularExpression ownRule(
            QStringLiteral(R"(Math\.min\([^\n]*Theme\.(listWidth|formWidth|textMeasure)|Math\.min\([\w.]+( - \d+)?, 720\))"));
        QStringList faults;
        for (const auto &[path, text] : qmltest::applicationQml()) {
            const QString source = QString::fromUtf8(text);
            for (auto it = ownRule.globalMatch(source); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                faults.append(QStringLiteral("%1:%2: %3")
                                  .arg(path)
                                  .arg(source.left(match.capturedStart()).count(u'\n') + 1)
                                  .arg(match.captured()));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The scan itself: what it takes for a fault and what it lets pass.
    void lineHeightScan_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("faults");
        QTest::newRow("plain Text") << "Item {\n    Text {\n        font: Theme.bodySmall\n    }\n}" << 1;
        QTest::newRow("Label as a content item") << "Button {\n    contentItem: Label { font: control.font }\n}" << 1;
        QTest::newRow("ThemeText") << "Item {\n    ThemeText { font: Theme.bodySmall; text: \"}{\" }\n}" << 0;
        QTest::newRow("ThemeText, own proportion") << "ThemeText {\n    font: Theme.bodySmall\n    lineHeight: 1.2\n}" << 1;
        QTest::newRow("TextArea without its line height") << "TextArea {\n    font: Theme.bodyLarge\n}" << 1;
        QTest::newRow("TextArea with it") << "TextArea {\n    id: a\n    font: Theme.bodyLarge\n    DocumentLineHeight { document: a.textDocument }\n}" << 0;
        QTest::newRow("in a comment") << "Item {\n    // Text { font: Theme.bodySmall }\n}" << 0;
        QTest::newRow("no theme style") << "Text {\n    font.pixelSize: 12\n}" << 0;
    }
    void lineHeightScan()
    {
        QFETCH(QString, qml);
        QFETCH(int, faults);
        QCOMPARE(textsMissingTheLineHeight(qml).size(), faults);
    }

    // A text field set in a style takes the style's line too, and keeps it when its text is
    // replaced as a whole (which also clears its history): nothing of it is an undo step.
    void textAreaTakesTheLineHeight()
    {
        Screen screen(QStringLiteral("light"), false);
        QVERIFY(screen.root);
        QQmlComponent component(screen.engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Miravo\n"
                          "TextArea {\n    id: area\n    font: Theme.bodyLarge\n    padding: 0\n"
                          "    DocumentLineHeight {\n        document: area.textDocument\n"
                          "        lineHeight: Theme.lineHeightOf(area.font.pixelSize)\n    }\n}",
                          QUrl(QStringLiteral("qrc:/test/Area.qml")));
        std::unique_ptr<QObject> area(component.create());
        QVERIFY2(area, qPrintable(component.errorString()));
        for (const QString &text : {QStringLiteral("一\n二\n三"), QStringLiteral("四\n五\n六")}) {
            area->setProperty("text", text);
            QCoreApplication::processEvents();
            QVERIFY2(qAbs(area->property("contentHeight").toReal() - 3 * 1.4 * 18) <= 1.01,
                     qPrintable(area->property("contentHeight").toString()));
            QVERIFY(!area->property("canUndo").toBool());
        }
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
