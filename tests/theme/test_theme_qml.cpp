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

#include <algorithm>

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

// The source with its comments and the insides of its string literals blanked (lines and places
// kept), so a scan reads only code.
QString codeOf(const QString &source)
{
    QString code = source;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (code.mid(i, 2) == QLatin1String("//")) {
            for (; i < code.size() && code.at(i) != u'\n'; ++i)
                code[i] = u' ';
        } else if (code.mid(i, 2) == QLatin1String("/*")) {
            for (; i < code.size() && code.mid(i, 2) != QLatin1String("*/"); ++i) {
                if (code.at(i) != u'\n')
                    code[i] = u' ';
            }
            if (i < code.size())
                code[i] = code[i + 1] = u' ';
            ++i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < code.size() && code.at(i) != c && code.at(i) != u'\n'; ++i) {
                if (code.at(i) == u'\\' && i + 1 < code.size())
                    code[i++] = u' ';
                code[i] = u' ';
            }
        }
    }
    return code;
}

// The end of the parenthesis that opens at `open` (one past its ")"), or the code's end.
qsizetype closingOf(const QString &code, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code.at(i) == u'(')
            ++depth;
        else if (code.at(i) == u')' && --depth == 0)
            return i + 1;
    }
    return code.size();
}

// The arguments of the call whose parenthesis opens at `open`, split at its own commas.
QStringList argumentsOf(const QString &code, qsizetype open)
{
    QStringList arguments;
    QString current;
    int depth = 0;
    for (qsizetype i = open + 1; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if ((c == u')' || c == u',') && depth == 0) {
            arguments.append(current.trimmed());
            current.clear();
            if (c == u')')
                break;
            continue;
        }
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        current.append(c);
    }
    return arguments;
}

// Where a QML source writes out a centred column's rule again instead of asking the theme
// (`Theme.columnWidth(space, margin[, measure])`), "<line>: <code>":
// - a theme measure (listWidth, formWidth, textMeasure) anywhere but in the theme's call, or as the
//   whole value of a property that hands it on (a default measure);
// - `Math.min` or `Math.max` over a measure: one of the theme's own numbers, or a number of 240
//   or more beside a width, or a width less such a number (a margin that centres a column);
// - a layout's maximum width of such a number.
QStringList columnRulesWrittenOut(const QString &source)
{
    static const QRegularExpression themeMeasure(QStringLiteral(R"(\bTheme\.(listWidth|formWidth|textMeasure)\b)"));
    static const QRegularExpression themeCall(QStringLiteral(R"(\bTheme\.columnWidth\s*\()"));
    static const QRegularExpression handedOn(
        QStringLiteral(R"(^\s*(readonly\s+)?property\s+\w+\s+\w+\s*:\s*Theme\.\w+\s*;?\s*$)"));
    static const QRegularExpression minMax(QStringLiteral(R"(\bMath\.(min|max)\s*\()"));
    static const QRegularExpression number(QStringLiteral(R"(^\d+$)"));
    static const QRegularExpression width(QStringLiteral(R"([Ww]idth\b)"));
    static const QRegularExpression widthLess(QStringLiteral(R"([Ww]idth\s*-\s*(\d+)\b)"));
    static const QRegularExpression layoutCap(QStringLiteral(R"(\bLayout\.maximumWidth\s*:\s*(\d+)\b)"));
    constexpr int kMeasure = 240;
    const QList<int> theme{AppTheme::kListWidth, AppTheme::kFormWidth, AppTheme::kTextMeasure};
    const QString code = codeOf(source);
    const auto lineAt = [&](qsizetype at) { return int(code.left(at).count(u'\n')) + 1; };
    const auto lineText = [&](qsizetype at) {
        const qsizetype start = code.lastIndexOf(u'\n', at - 1) + 1;
        const qsizetype end = code.indexOf(u'\n', at);
        return code.mid(start, end < 0 ? -1 : end - start);
    };
    QStringList faults;
    const auto fault = [&](qsizetype at, qsizetype end) {
        faults.append(QStringLiteral("%1: %2").arg(lineAt(at)).arg(code.mid(at, end - at).simplified()));
    };

    QList<std::pair<qsizetype, qsizetype>> calls;
    for (auto it = themeCall.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        calls.append({m.capturedStart(), closingOf(code, m.capturedEnd() - 1)});
    }
    for (auto it = themeMeasure.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype at = m.capturedStart();
        const bool inCall = std::any_of(calls.cbegin(), calls.cend(), [at](const auto &c) { return at > c.first && at < c.second; });
        if (!inCall && !handedOn.match(lineText(at)).hasMatch())
            fault(at, m.capturedEnd());
    }
    for (auto it = minMax.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype open = m.capturedEnd() - 1;
        const QStringList arguments = argumentsOf(code, open);
        bool measure = false;
        bool beside = false;
        bool column = false;
        for (const QString &argument : arguments) {
            if (number.match(argument).hasMatch()) {
                const int n = argument.toInt();
                column = column || theme.contains(n);
                measure = measure || n >= kMeasure;
            } else {
                beside = beside || width.match(argument).hasMatch();
                const QRegularExpressionMatch less = widthLess.match(argument);
                column = column || (less.hasMatch() && less.captured(1).toInt() >= kMeasure);
            }
        }
        if (column || (measure && beside))
            fault(m.capturedStart(), closingOf(code, open));
    }
    for (auto it = layoutCap.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() >= kMeasure)
            fault(m.capturedStart(), m.capturedEnd());
    }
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
        QStringList faults;
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        for (const auto &[path, text] : files) {
            for (const QString &fault : columnRulesWrittenOut(QString::fromUtf8(text)))
                faults.append(path.section(QStringLiteral("/qt/qml/Miravo/"), 1) + u':' + fault);
        }
        QVERIFY(files.size() > 100);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The scan itself: what it takes for a column's rule written out and what it lets pass.
    void columnScan_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("faults");
        QTest::newRow("the theme's measure by hand") << "Item { width: Math.min(parent.width - 32, Theme.listWidth) }" << 1;
        QTest::newRow("the theme's number") << "Item { width: Math.min(available, 720) }" << 1;
        QTest::newRow("a measure of its own") << "Column { width: Math.min(page.width - 32, 560) }" << 1;
        QTest::newRow("the whole space") << "Column { width: Math.min(parent.width, 460) }" << 1;
        QTest::newRow("a centring margin") << "Item { property real side: Math.max(16, (width - Theme.listWidth) / 2) }" << 1;
        QTest::newRow("a centring margin by number") << "Item { x: Math.max(16, (width - 600) / 2) }" << 1;
        QTest::newRow("a layout's cap") << "Item {\n    Layout.maximumWidth: Theme.listWidth\n}" << 1;
        QTest::newRow("a layout's cap by number") << "Item {\n    Layout.maximumWidth: 600\n}" << 1;
        QTest::newRow("from the theme") << "Item { width: Theme.columnWidth(parent.width, 32, Theme.formWidth) }" << 0;
        QTest::newRow("from the theme, widened") << "Item { width: Theme.columnWidth(parent.width, 0, Theme.listWidth + 20) }" << 0;
        QTest::newRow("a measure handed on") << "Item {\n    property real maxWidth: Theme.formWidth\n}" << 0;
        QTest::newRow("a label's own cap") << "Text { width: Math.min(implicitWidth, 110) }" << 0;
        QTest::newRow("a scale") << "Item { scale: Math.min(page.width / 720, page.height / 1280) }" << 0;
        QTest::newRow("a ring's margin") << "Item { x: Math.max(12, (parent.width - width) / 2) }" << 0;
        QTest::newRow("in a comment") << "Item {\n    // width: Math.min(parent.width, 460)\n}" << 0;
        QTest::newRow("in a string") << "Text { text: \"Math.min(parent.width, 460)\" }" << 0;
    }
    void columnScan()
    {
        QFETCH(QString, qml);
        QFETCH(int, faults);
        QCOMPARE(columnRulesWrittenOut(qml).size(), faults);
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
