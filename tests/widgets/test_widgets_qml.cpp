#include "shared/core/provider_container.h"
#include "shared/providers/global_providers.h"
#include "shared/services/login_launcher.h"
#include "shared/services/system_color_scheme.h"
#include "shared/services/toaster.h"
#include "shared/widgets/held_keys.h"
#include "shared/widgets/paging_source.h"
#include "support/qml_test_support.h"
#include "support/fake_launchers.h"
#include "support/fake_platform.h"
#include "support/fake_system_color_scheme.h"
#include "support/fake_toaster.h"
#include "support/manual_clock.h"

#include <QQmlComponent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlIncubator>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <functional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

using qmltest::click;
using qmltest::findItem;
using qmltest::showsText;

// Makes objects asked for without waiting only when the test says (incubateFor, incubateWhile).
class ManualIncubation : public QQmlIncubationController {};

// Counts the gestures; each completes at once.
class CountingSource : public QObject, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
public:
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        co_return;
    }
    QCoro::Task<> loadMore() override
    {
        ++loadMores;
        co_return;
    }
    int refreshes = 0;
    int loadMores = 0;
};

constexpr auto kPaginatorWindow = R"(
import QtQuick
import Miravo

Window {
    width: 360
    height: 640
    visible: true
    color: Theme.background

    property alias paginator: paginator
    property int clickedRow: -1

    Paginator {
        id: paginator
        objectName: "paginator"
        anchors.fill: parent
        threshold: 100

        ListView {
            objectName: "list"
            anchors.fill: parent
            model: 40
            delegate: Text {
                required property int index
                width: ListView.view.width; height: 50; text: "row " + index
                MouseArea { anchors.fill: parent; onClicked: clickedRow = index }
            }
            footer: PaginatorFooter { isLoadingMore: paginator.isLoadingMore; hasMore: true }
        }
    }
}
)";

// Rows with a button each; `grow` makes the rows above row 8 taller, as a name or a picture
// arriving after the keyboard reached a row does.
constexpr auto kGrowingRowsWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
import Miravo

Window {
    width: 360
    height: 400
    visible: true
    color: Theme.background

    property int grow: 0

    Paginator {
        objectName: "paginator"
        anchors.fill: parent

        ListView {
            objectName: "list"
            anchors.fill: parent
            clip: true
            model: 20
            delegate: Item {
                required property int index
                width: ListView.view.width
                height: 60 + (index < 8 ? grow : 0)
                Button { objectName: "button" + index; anchors.bottom: parent.bottom; text: "row " + index }
            }
        }
    }
}
)";

// A list whose rows come a page at a time (`rows`), 64 px each, in a window of `height`.
constexpr auto kPagedFillWindow = R"(
import QtQuick
import Miravo

Window {
    width: 360
    height: 1440
    visible: true
    color: Theme.background

    property int rows: 0

    Paginator {
        id: paginator
        objectName: "paginator"
        anchors.fill: parent
        threshold: 100
        isLoading: rows === 0
        isEmpty: rows === 0

        ListView {
            objectName: "list"
            anchors.fill: parent
            model: rows
            delegate: Text {
                required property int index
                width: ListView.view.width; height: 64; text: "row " + index
            }
            footer: PaginatorFooter { isLoadingMore: paginator.isLoadingMore; hasMore: true }
        }
    }
}
)";

constexpr auto kWidgetsWindow = R"(
import QtQuick
import Miravo

Window {
    width: 360
    height: 900
    visible: true
    color: Theme.background

    Column {
        width: parent.width
        PaginatorFooter { objectName: "footerEnd"; isLoadingMore: false; hasMore: false }
        PaginatorFooter { objectName: "footerLoading"; isLoadingMore: true; hasMore: true }
        PaginatorFooter { objectName: "footerMore"; isLoadingMore: false; hasMore: true }
        AuthRequiredWidget {
            width: parent.width
            height: 200
            message: "登录后可查看"
            icon: "qrc:/assets/svgs/ic_inbox.svg"
        }
        DefaultEmptyIndicator { width: parent.width; height: 160; message: "空"; actionText: "去看看" }
        Carousel {
            objectName: "carousel"
            width: parent.width
            height: 120
            model: 3
            delegate: Rectangle { required property int index; width: 360; height: 120; color: Theme.surfaceContainerHigh }
        }
        SkeletonBox { width: 100; height: 20 }
        SkeletonLines { width: 200; count: 3 }
        Row {
            UserIcon { url: "" }
            CircleImage { url: ""; size: 40 }
        }
        ExternalBrowserContent { objectName: "failedContent"; width: parent.width; height: 220; failed: true }
        TemplateSkeletonList { objectName: "templateSkeletons"; width: parent.width }
    }
}
)";

// The texts a user edits, each under the right button's text menu.
constexpr auto kTextsWindow = R"(
import QtQuick
import QtQuick.Controls.Basic
import Miravo

Window {
    width: 360
    height: 480
    visible: true
    color: Theme.background

    Column {
        width: parent.width
        spacing: 8
        AppTextArea { objectName: "AppTextArea"; width: parent.width; height: 120 }
        AppTextField { objectName: "AppTextField"; width: parent.width }
        TextField {
            objectName: "TextField"
            width: parent.width
            persistentSelection: true
            TextContextMenu {}
        }
    }
}
)";

// Where a QML file has a text the user can edit (a TextField, TextArea, TextInput or TextEdit not
// set read-only) without the text menu in it, "<line>: <type>". The application's own fields
// (AppTextField, AppTextArea and those built on them) hold it in their own file.
QStringList textsWithoutTheMenu(const QString &source)
{
    static const QRegularExpression readOnly(QStringLiteral(R"(^readOnly\s*:\s*true\b)"));
    static const QStringList editable{QStringLiteral("TextField"), QStringLiteral("TextArea"), QStringLiteral("TextInput"),
                                      QStringLiteral("TextEdit")};
    struct Frame {
        QString type;
        int line = 0;
        bool readOnly = false;
        bool menu = false;
    };
    QList<Frame> frames;
    QStringList faults;
    qmltest::walkQmlFrames(
        source,
        [&](const QString &type, int line) {
            if (!frames.isEmpty() && type == QLatin1String("TextContextMenu"))
                frames.last().menu = true;
            frames.append({type, line});
        },
        [&] {
            const Frame frame = frames.takeLast();
            if (editable.contains(frame.type.section(u'.', -1)) && !frame.readOnly && !frame.menu)
                faults.append(QStringLiteral("%1: %2").arg(frame.line).arg(frame.type));
        },
        [&](QStringView rest, int) {
            if (readOnly.match(rest).hasMatch())
                frames.last().readOnly = true;
        });
    return faults;
}

// Where a QML source would read a text as markup, "<line>: <type>" (and the object name, when it
// has one): a Qt `Text` or `Label` that does not give its format (Qt guesses rich text from the
// text), a text in any format but plain unless it is one of `marked` (object names of the texts
// the app marks up itself), a stock control showing a text that is not a literal through the
// style's own label (which guesses too), a field's placeholder that is not a literal (the style's
// placeholder guesses as well), and the attached tool tip.
QStringList textsReadAsMarkup(const QString &source, const QStringList &marked = {})
{
    static const QRegularExpression format(QStringLiteral(R"(^textFormat\s*:\s*([^\n;]+))"));
    static const QRegularExpression name(QStringLiteral(R"(^objectName\s*:\s*\x22([^\x22]*)\x22)"));
    static const QRegularExpression text(QStringLiteral(R"(^text\s*:\s*([^\n;]+))"));
    static const QRegularExpression content(QStringLiteral(R"(^contentItem\s*:)"));
    static const QRegularExpression attachedTip(QStringLiteral(R"(^ToolTip\.text\s*:)"));
    static const QRegularExpression placeholder(QStringLiteral(R"(^placeholderText\s*:\s*([^\n;]+))"));
    // An app-written text of a texts singleton (TextMenuTexts.cut).
    static const QRegularExpression written(QStringLiteral(R"(^(\x22|\w+Texts\.))"));
    static const QStringList plain{QStringLiteral("Text.PlainText"), QStringLiteral("TextEdit.PlainText")};
    static const QStringList guessing{QStringLiteral("Text"), QStringLiteral("Label")};
    static const QStringList controls{
        QStringLiteral("Button"),       QStringLiteral("ToolButton"),     QStringLiteral("TabButton"),
        QStringLiteral("RoundButton"),  QStringLiteral("CheckBox"),       QStringLiteral("RadioButton"),
        QStringLiteral("Switch"),       QStringLiteral("MenuItem"),       QStringLiteral("ItemDelegate"),
        QStringLiteral("CheckDelegate"), QStringLiteral("RadioDelegate"), QStringLiteral("SwitchDelegate"),
        QStringLiteral("DelayButton"),  QStringLiteral("ToolTip")};
    struct Frame {
        QString type;
        int line = 0;
        QString format;
        QString name;
        QString text;
        QString placeholder;
        bool content = false;
        bool attachedTip = false;
    };
    QList<Frame> frames;
    QStringList faults;
    qmltest::walkQmlFrames(
        source, [&](const QString &type, int line) { frames.append({type.section(u'.', -1), line, {}, {}, {}, {}, false, false}); },
        [&] {
            const Frame frame = frames.takeLast();
            const bool shown = !frame.format.isEmpty() ? !plain.contains(frame.format) && !marked.contains(frame.name)
                               : guessing.contains(frame.type);
            const bool labelled = controls.contains(frame.type) && !frame.text.isEmpty() && !frame.content
                                  && !written.match(frame.text).hasMatch();
            // A palette's placeholderText is a colour.
            const bool hint = !frame.placeholder.isEmpty() && frame.type != QLatin1String("palette")
                              && !written.match(frame.placeholder).hasMatch();
            if (shown || labelled || hint || frame.attachedTip)
                faults.append(QStringLiteral("%1: %2 %3").arg(frame.line).arg(frame.type, frame.name).trimmed());
        },
        [&](QStringView rest, int) {
            Frame &frame = frames.last();
            if (const QRegularExpressionMatch m = format.match(rest); m.hasMatch())
                frame.format = m.captured(1).trimmed();
            else if (const QRegularExpressionMatch m = name.match(rest); m.hasMatch())
                frame.name = m.captured(1);
            else if (const QRegularExpressionMatch m = text.match(rest); m.hasMatch())
                frame.text = m.captured(1).trimmed();
            else if (const QRegularExpressionMatch m = placeholder.match(rest); m.hasMatch())
                frame.placeholder = m.captured(1).trimmed();
            else if (content.match(rest).hasMatch())
                frame.content = true;
            else if (attachedTip.match(rest).hasMatch())
                frame.attachedTip = true;
        });
    return faults;
}

// A card named with tags and a picture of `host`, beside a plain text of the same name and style.
constexpr auto kMarkupCardWindow = R"(
import QtQuick
import Miravo

Window {
    width: 600
    height: 400
    visible: true
    color: Theme.background

    WorkItem {
        objectName: "card"
        width: 560
        hasAudio: true
        canPlay: true
    }
    Text {
        objectName: "reference"
        y: 300
        textFormat: Text.PlainText
        font: Theme.titleMedium
    }
    Image { objectName: "probe"; y: 340; width: 10; height: 10 }
}
)";

// One picture (TYPE with PROPERTIES) on white.
constexpr auto kPictureWindow = R"(
import QtQuick
import Miravo

Window {
    width: 120
    height: 120
    visible: true
    color: "white"
    TYPE { objectName: "picture"; x: 20; y: 20; PROPERTIES }
}
)";
} // namespace

class TestWidgetsQml : public QObject {
    Q_OBJECT

    std::unique_ptr<qmltest::WarningRecorder> warnings;
private:
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QQmlEngine> engine;
    std::shared_ptr<FakeLoginLauncher> login;

private Q_SLOTS:
    void init()
    {
        warnings = std::make_unique<qmltest::WarningRecorder>();
        login = std::make_shared<FakeLoginLauncher>();
        container = std::make_unique<ProviderContainer>();
        container->overrideWith(keyValueStoreProvider, std::shared_ptr<KeyValueStore>(std::make_shared<MemoryKeyValueStore>()));
        container->overrideWith(clockProvider, std::shared_ptr<Clock>(std::make_shared<ManualClock>()));
        container->overrideWith(systemColorSchemeProvider,
                                std::shared_ptr<SystemColorScheme>(std::make_shared<FakeSystemColorScheme>()));
        container->overrideWith(toasterProvider, std::shared_ptr<Toaster>(std::make_shared<FakeToaster>()));
        container->overrideWith(loginLauncherProvider, std::shared_ptr<LoginLauncher>(login));
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml")); // as the entry does: `import Miravo` finds the module
        container->attachTo(engine.get());
    }

    void cleanup()
    {
        engine.reset();
        container.reset();
        warnings.reset();
    }

    void paginatorShowsTheRightViewAndLoadsMoreAtTheEnd()
    {
        auto window = qmltest::createWindow(*engine, kPaginatorWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *paginator = findItem(window->contentItem(), QStringLiteral("paginator"));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(paginator && list);
        CountingSource source;
        paginator->setProperty("source", QVariant::fromValue(static_cast<QObject *>(&source)));

        paginator->setProperty("isEmpty", true);
        paginator->setProperty("isLoading", true);
        QVERIFY(!list->isVisible());
        paginator->setProperty("isLoading", false);
        QVERIFY(showsText(window->contentItem(), QStringLiteral("暂无数据")));

        paginator->setProperty("errorText", QStringLiteral("网络连接失败"));
        QVERIFY(showsText(window->contentItem(), QStringLiteral("网络连接失败")));
        click(findItem(window->contentItem(), QStringLiteral("retryButton")));
        QCOMPARE(source.refreshes, 1);

        paginator->setProperty("isEmpty", false);
        QVERIFY(list->isVisible());
        QVERIFY(!showsText(window->contentItem(), QStringLiteral("网络连接失败")));

        // Scrolling far from the end asks nothing; near the end asks for the next page.
        list->setProperty("contentY", 300);
        QCOMPARE(source.loadMores, 0);
        const qreal end = list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", end - 50);
        QCOMPARE(source.loadMores, 1);

        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // A page that leaves the view unfilled cannot be scrolled, so it asks for the next page
    // itself: as its first page shows, and whenever the view grows (a maximised window). It stops
    // once the view is filled, and a page that came empty is not asked for again and again.
    void paginatorFillsItsView_data()
    {
        QTest::addColumn<int>("startHeight");
        QTest::addColumn<int>("grownHeight");
        QTest::newRow("a tall window") << 1440 << 1440;
        QTest::newRow("a window maximised") << 640 << 1440;
    }
    void paginatorFillsItsView()
    {
        QFETCH(int, startHeight);
        QFETCH(int, grownHeight);
        auto window = qmltest::createWindow(*engine, kPagedFillWindow);
        QVERIFY(window);
        window->resize(360, startHeight);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *paginator = findItem(window->contentItem(), QStringLiteral("paginator"));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(paginator && list);
        CountingSource source;
        paginator->setProperty("source", QVariant::fromValue(static_cast<QObject *>(&source)));
        const auto laidOut = [&] {
            QMetaObject::invokeMethod(list, "forceLayout");
            QCoreApplication::processEvents();
        };

        // 20 rows, 1,280 px.
        window->setProperty("rows", 20);
        laidOut();
        if (startHeight < grownHeight) {
            QCOMPARE(source.loadMores, 0); // they fill the window
            window->resize(360, grownHeight);
            QTRY_COMPARE(list->height(), qreal(grownHeight));
            laidOut();
        }
        QCOMPARE(source.loadMores, 1);
        // The page came empty: not asked for again until the user scrolls.
        laidOut();
        QCOMPARE(source.loadMores, 1);
        // The second page came and fills the view: no third.
        window->setProperty("rows", 40);
        laidOut();
        QCOMPARE(source.loadMores, 1);
        // A pull at the end still asks, as ever.
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        QCOMPARE(source.loadMores, 2);
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    void paginatorScrollsItsListWithTheKeys()
    {
        auto window = qmltest::createWindow(*engine, kPaginatorWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *paginator = findItem(window->contentItem(), QStringLiteral("paginator"));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(paginator && list);
        const auto y = [&] { return list->property("contentY").toReal(); };

        // A click on a row takes the focus back to the list's paginator.
        QVERIFY(paginator->hasActiveFocus());
        paginator->setFocus(false);
        QVERIFY(!paginator->hasActiveFocus());
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(100, 120));
        QVERIFY(paginator->hasActiveFocus());
        QCOMPARE(window->property("clickedRow").toInt(), 2); // the row still has its click

        QTest::keyClick(window.get(), Qt::Key_Down);
        QCOMPARE(y(), 40.0);
        QTest::keyClick(window.get(), Qt::Key_PageDown);
        QCOMPARE(y(), 40.0 + 600.0); // a screen less a line
        QTest::keyClick(window.get(), Qt::Key_End);
        const qreal bottom = list->property("contentHeight").toReal() - list->height();
        QVERIFY(bottom > 1000);
        QCOMPARE(y(), bottom);
        QTest::keyClick(window.get(), Qt::Key_Home);
        QCOMPARE(y(), 0.0);
        QTest::keyClick(window.get(), Qt::Key_Up);
        QCOMPARE(y(), 0.0);
        // Keys with a modifier are left to others.
        QTest::keyClick(window.get(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(y(), 0.0);

        // Shown in place of the list, the empty view does not scroll with the keys.
        paginator->setProperty("isEmpty", true);
        QTest::keyClick(window.get(), Qt::Key_End);
        QCOMPARE(y(), 0.0);
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // A control the keyboard reached stays in view when rows above it change height afterwards.
    void paginatorKeepsTheKeyboardsRowInView()
    {
        auto window = qmltest::createWindow(*engine, kGrowingRowsWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(list);
        QPointer<QQuickItem> button;
        for (int i = 0; i < 12 && !button; ++i) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
            QQuickItem *focused = window->activeFocusItem();
            if (focused && focused->objectName() == QStringLiteral("button8"))
                button = focused;
        }
        QVERIFY(button);
        const auto shown = [&] {
            const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            return view.contains(at);
        };
        QTRY_VERIFY(shown());
        window->setProperty("grow", 30);
        // Laid out now, the taller rows have pushed it under the list's edge; the list brings it back.
        QMetaObject::invokeMethod(list, "forceLayout");
        QVERIFY(button && !shown());
        QTRY_VERIFY(button && shown());
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // A row the list is still building (made over several frames, it sits undrawn at the list's
    // top until it is whole) takes no turn of the keyboard: Tab and Backtab go from row to row as
    // they are drawn. Once placed, the row takes its turn after the one above it.
    void paginatorTabsOnlyThroughPlacedRows_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("Tab from the first row") << "button0" << int(Qt::Key_Tab) << "button1";
        QTest::newRow("Backtab from the second row") << "button1" << int(Qt::Key_Backtab) << "button0";
    }
    void paginatorTabsOnlyThroughPlacedRows()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        // The rows below the view are made a step at a time, when the test says.
        ManualIncubation incubation;
        engine->setIncubationController(&incubation);
        const auto detach = qScopeGuard([&] { engine->setIncubationController(nullptr); });
        auto window = qmltest::createWindow(*engine, kGrowingRowsWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(list);
        auto *content = list->property("contentItem").value<QQuickItem *>();
        QVERIFY(incubation.incubatingObjectCount() > 0);
        // A row below the view as far as the list takes it in, unfinished.
        const qsizetype placed = content->childItems().size();
        std::atomic<bool> building = true;
        const QMetaObject::Connection taken =
            QObject::connect(content, &QQuickItem::childrenChanged, content, [&] { building = false; });
        incubation.incubateWhile(&building);
        QObject::disconnect(taken);
        QCOMPARE(content->childItems().size(), placed + 1);
        QQuickItem *unplaced = content->childItems().constLast();
        QCOMPARE(unplaced->y(), 0.0);

        QQuickItem *start = findItem(content, from);
        QVERIFY(start);
        start->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window.get(), Qt::Key(key));
        QQuickItem *focused = window->activeFocusItem();
        QVERIFY(focused);
        QVERIFY2(!unplaced->isAncestorOf(focused), "the focus is on a row being built");
        QCOMPARE(focused->objectName(), to);

        // Built and placed, the row takes its turn after the rows above it.
        while (incubation.incubatingObjectCount() > 0)
            incubation.incubateFor(1000);
        QVERIFY(unplaced->y() > 0);
        findItem(content, QStringLiteral("button5"))->forceActiveFocus(Qt::TabFocusReason);
        for (const char *next : {"button6", "button7"}) {
            QTest::keyClick(window.get(), Qt::Key_Tab);
            QVERIFY(window->activeFocusItem());
            QCOMPARE(window->activeFocusItem()->objectName(), QLatin1String(next));
        }
        QVERIFY(unplaced->isAncestorOf(window->activeFocusItem()));
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // The wheel pulls the list's refresh only at its top and only past a few notches; everywhere
    // else it scrolls the list as ever.
    void paginatorRefreshesOnAWheelPullAtTheTop()
    {
        auto window = qmltest::createWindow(*engine, kPaginatorWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *paginator = findItem(window->contentItem(), QStringLiteral("paginator"));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(paginator && list);
        CountingSource source;
        paginator->setProperty("source", QVariant::fromValue(static_cast<QObject *>(&source)));
        paginator->setProperty("isEmpty", false);
        // Events 50 ms apart by their own time stamps (the list needs them to scroll).
        ulong timestamp = 1000;
        const auto wheel = [&](QPoint angle, QPoint pixels = {}) {
            const QPointF at(180, 300);
            QWheelEvent event(at, window->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            event.setTimestamp(timestamp += 50);
            QGuiApplication::sendEvent(window.get(), &event);
        };
        const QPoint notchUp(0, 120);

        // A nudge, then a notch down the list: nothing. Two notches at the top only pull.
        wheel({}, QPoint(0, 6));
        wheel(-notchUp);
        QCOMPARE(source.refreshes, 0);
        list->setProperty("contentY", 0);
        wheel(notchUp);
        wheel(notchUp);
        QCOMPARE(source.refreshes, 0);
        QQuickItem *header = findItem(window->contentItem(), QStringLiteral("pullHeader"));
        QVERIFY(header && header->isVisible());
        // The third asks for the refresh.
        wheel(notchUp);
        QCOMPARE(source.refreshes, 1);

        // Further down the list the wheel only scrolls it, however far it turns.
        list->setProperty("contentY", 1000);
        for (int i = 0; i < 5; ++i)
            wheel(notchUp);
        QCOMPARE(source.refreshes, 1);
        // The pull lets every wheel event through: the list still scrolls with it.
        list->setProperty("contentY", 500);
        QVERIFY(!list->property("flicking").toBool());
        wheel(-notchUp);
        QVERIFY(list->property("flicking").toBool());
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // Dragging the list down at its top pulls the refresh, whatever the list's own bounds say: a
    // list that stops at its top would never show the header.
    void paginatorRefreshesOnADragPullAtTheTop_data()
    {
        QTest::addColumn<QByteArray>("bounds");
        QTest::newRow("stops at its bounds") << QByteArray("StopAtBounds");
        QTest::newRow("drags over its bounds") << QByteArray("DragOverBounds");
        QTest::newRow("overshoots its bounds") << QByteArray("DragAndOvershootBounds");
    }
    void paginatorRefreshesOnADragPullAtTheTop()
    {
        QFETCH(QByteArray, bounds);
        QByteArray qml(kPaginatorWindow);
        qml.replace("model: 40", "model: 40\n            boundsBehavior: Flickable." + bounds);
        auto window = qmltest::createWindow(*engine, qml);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *paginator = findItem(window->contentItem(), QStringLiteral("paginator"));
        auto *list = findItem(window->contentItem(), QStringLiteral("list"));
        QVERIFY(paginator && list);
        CountingSource source;
        paginator->setProperty("source", QVariant::fromValue(static_cast<QObject *>(&source)));
        paginator->setProperty("isEmpty", false);

        // A slow drag of 200 px down from the top, in steps 50 ms apart.
        QPoint at(180, 100);
        QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
        for (int step = 0; step < 20; ++step) {
            at.ry() += 10;
            QTest::mouseMove(window.get(), at, 50);
        }
        QVERIFY2(list->property("verticalOvershoot").toReal() < -60,
                 qPrintable(list->property("verticalOvershoot").toString()));
        QQuickItem *header = findItem(window->contentItem(), QStringLiteral("pullHeader"));
        QVERIFY(header && header->isVisible());
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at, 50);
        QCOMPARE(source.refreshes, 1);
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // A key held down acts once (the application's filter): a press flagged as a repeat, or one
    // at the time of the key's last release after the key was held (X sends a repeat as a release
    // and a press of one time, and Qt flags it only when the press is already queued), reaches no
    // shortcut and no item: a back key, and a key that activates (Return, Enter, Space) on a button
    // or a dialog's card, also once the first press moved the keys elsewhere (a held Return on 下载
    // used to answer the dialog it opened). Space still types in a field and Return in a text, a
    // later press acts again, a click at one time is no repeat, and other keys keep repeating.
    void heldKeysActOnce_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");  // the item with the keys ("card" counts every press)
        QTest::addColumn<bool>("moveFocus"); // the button's click gives the keys to the card
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<int>("heldMs");         // from the first press to the release
        QTest::addColumn<int>("afterReleaseMs"); // from the release to the next press
        QTest::addColumn<int>("acts");           // what the presses did, all items together
        const int none = int(Qt::NoModifier);
        const int alt = int(Qt::AltModifier);
        const auto row = [&](const char *name, Qt::Key key, int mods, const char *focus, bool move, bool flagged,
                             int held, int after, int acts) {
            QTest::newRow(name) << int(key) << mods << QString::fromLatin1(focus) << move << flagged << held << after << acts;
        };
        row("Esc, flagged repeat", Qt::Key_Escape, none, "card", false, true, 660, 0, 1);
        row("Esc, at its release's time", Qt::Key_Escape, none, "card", false, false, 660, 0, 1);
        row("Esc, pressed again", Qt::Key_Escape, none, "card", false, false, 90, 150, 2);
        row("Esc, clicked twice at one time", Qt::Key_Escape, none, "card", false, false, 0, 0, 2);
        row("Alt+Left, at its release's time", Qt::Key_Left, alt, "card", false, false, 660, 0, 1);
        row("Back, flagged repeat", Qt::Key_Back, none, "card", false, true, 660, 0, 1);
        row("Left, flagged repeat", Qt::Key_Left, none, "card", false, true, 660, 0, 2);
        row("Down, at its release's time", Qt::Key_Down, none, "card", false, false, 660, 0, 2);
        row("Return on a button, flagged", Qt::Key_Return, none, "button", false, true, 660, 0, 1);
        row("Return on a button, at its release's time", Qt::Key_Return, none, "button", false, false, 660, 0, 1);
        row("Enter on a button, at its release's time", Qt::Key_Enter, int(Qt::KeypadModifier), "button", false, false, 660, 0, 1);
        row("Space on a button, at its release's time", Qt::Key_Space, none, "button", false, false, 660, 0, 1);
        row("Return on a button, pressed again", Qt::Key_Return, none, "button", false, false, 90, 150, 2);
        row("Return on a card, flagged", Qt::Key_Return, none, "card", false, true, 660, 0, 1);
        row("Return on a card, at its release's time", Qt::Key_Return, none, "card", false, false, 660, 0, 1);
        row("Space on a card, at its release's time", Qt::Key_Space, none, "card", false, false, 660, 0, 1);
        row("Return, the click moved the keys, flagged", Qt::Key_Return, none, "button", true, true, 660, 0, 1);
        row("Return, the click moved the keys, at its release's time", Qt::Key_Return, none, "button", true, false, 660, 0, 1);
        row("Return in a field", Qt::Key_Return, none, "field", false, true, 660, 0, 1);
        row("Space in a field", Qt::Key_Space, none, "field", false, false, 660, 0, 2);
        row("Return in a text", Qt::Key_Return, none, "area", false, false, 660, 0, 2);
    }
    void heldKeysActOnce()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(bool, moveFocus);
        QFETCH(bool, flagged);
        QFETCH(int, heldMs);
        QFETCH(int, afterReleaseMs);
        QFETCH(int, acts);
        auto window = qmltest::createWindow(*engine, R"(
import QtQuick
import QtQuick.Controls.Basic

Window {
    width: 300
    height: 300
    visible: true

    Column {
        Button {
            objectName: "button"
            property int hits: 0
            property bool moveFocus: false
            text: "下载"
            onClicked: {
                ++hits;
                if (moveFocus)
                    card.forceActiveFocus();
            }
        }
        FocusScope {
            id: card
            objectName: "card"
            property int hits: 0
            width: 60
            height: 20
            Keys.onPressed: event => {
                ++hits;
                event.accepted = true;
            }
        }
        TextField {
            objectName: "field"
            property int accepts: 0
            property int hits: text.length + accepts
            onAccepted: ++accepts
        }
        TextArea {
            objectName: "area"
            property int hits: text.length
        }
    }
}
)");
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *root = window->contentItem();
        findItem(root, QStringLiteral("button"))->setProperty("moveFocus", moveFocus);
        findItem(root, focus)->forceActiveFocus(Qt::TabFocusReason);
        // As on X (the application's own filter reads the platform).
        HeldKeys held(true);
        qApp->installEventFilter(&held);
        const auto mods = Qt::KeyboardModifiers(modifiers);
        const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : key == Qt::Key_Return ? QStringLiteral("\r") : QString();
        const auto send = [&](QEvent::Type type, quint64 at, bool repeat) {
            QKeyEvent event(type, key, mods, text, repeat);
            event.setTimestamp(at);
            event.ignore();
            QCoreApplication::sendEvent(window.get(), &event);
            return event.isAccepted();
        };
        const auto overridden = [&](quint64 at, bool repeat) {
            QKeyEvent event(QEvent::ShortcutOverride, key, mods, text, repeat);
            event.setTimestamp(at);
            event.ignore();
            QCoreApplication::sendEvent(window->activeFocusItem() ? static_cast<QObject *>(window->activeFocusItem())
                                                                  : window.get(), &event);
            return event.isAccepted();
        };
        quint64 at = 5000;
        send(QEvent::KeyPress, at, false);
        at += quint64(heldMs);
        send(QEvent::KeyRelease, at, flagged);
        at += quint64(afterReleaseMs);
        const bool repeatDropped = acts == 1;
        // An accepted override: no shortcut takes it (a field's own override of a typed key aside).
        if (focus != QLatin1String("field") && focus != QLatin1String("area"))
            QCOMPARE(overridden(at, flagged), repeatDropped);
        send(QEvent::KeyPress, at, flagged);
        send(QEvent::KeyRelease, at + 30, false);
        int total = 0;
        for (const char *name : {"button", "card", "field", "area"})
            total += findItem(root, QLatin1String(name))->property("hits").toInt();
        QCOMPARE(total, acts);
    }

    void widgetsLoadCleanlyAndReact()
    {
        auto window = qmltest::createWindow(*engine, kWidgetsWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *root = window->contentItem();

        QVERIFY(showsText(findItem(root, QStringLiteral("footerEnd")), QStringLiteral("没有更多了")));
        QQuickItem *loading = findItem(root, QStringLiteral("footerLoading"));
        QVERIFY(loading->height() > 0);
        loading->setProperty("isLoadingMore", false); // the page came, more are left
        QCOMPARE(loading->height(), 0.0);
        QCOMPARE(findItem(root, QStringLiteral("footerMore"))->height(), 0.0);

        click(findItem(root, QStringLiteral("loginButton")));
        QCOMPARE(login->starts, 1);

        // The icons take the theme's colour whatever colour the file is drawn in.
        QQuickItem *failed = findItem(root, QStringLiteral("failedContent"));
        QVERIFY(showsText(failed, QStringLiteral("无法打开链接")));
        QQuickItem *icon = findItem(failed, QStringLiteral("browserIcon"));
        const QImage shot = window->grabWindow();
        const QRectF iconRect = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
        const QColor error = engine->singletonInstance<QObject *>(qmlTypeId("Miravo", 1, 0, "Theme"))->property("error").value<QColor>();
        bool found = false;
        for (int x = int(iconRect.left()); x < int(iconRect.right()) && !found; ++x) {
            const QColor pixel = shot.pixelColor(x, int(iconRect.center().y()));
            found = qAbs(pixel.red() - error.red()) < 8 && qAbs(pixel.green() - error.green()) < 8
                    && qAbs(pixel.blue() - error.blue()) < 8;
        }
        QVERIFY2(found, "the error icon is not drawn in the theme's error colour");

        // The carousel's current dot is drawn fainter than the others.
        QQuickItem *carousel = findItem(root, QStringLiteral("carousel"));
        QCOMPARE(carousel->property("currentIndex").toInt(), 0);
        QList<QQuickItem *> dots;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("pageDot"))
                dots.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(carousel);
        QCOMPARE(dots.size(), 3);
        std::sort(dots.begin(), dots.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
        const auto alphaOf = [](QQuickItem *dot) { return dot->property("color").value<QColor>().alphaF(); };
        QVERIFY2(alphaOf(dots[0]) < alphaOf(dots[1]) && alphaOf(dots[1]) == alphaOf(dots[2]),
                 qPrintable(QStringLiteral("%1 %2").arg(alphaOf(dots[0])).arg(alphaOf(dots[1]))));

        // The placeholder cards pulse while shown, one animation a card, and rest when hidden.
        QQuickItem *skeletons = findItem(root, QStringLiteral("templateSkeletons"));
        const std::function<int(QQuickItem *)> pulses = [&](QQuickItem *item) {
            const QObjectList children = item->children();
            int running = int(std::count_if(children.begin(), children.end(), [](QObject *child) {
                return child->inherits("QQuickAbstractAnimation") && child->property("running").toBool();
            }));
            for (QQuickItem *child : item->childItems())
                running += pulses(child);
            return running;
        };
        QCOMPARE(pulses(skeletons), 6);
        skeletons->setVisible(false);
        QCOMPARE(pulses(skeletons), 0);

        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // The pictures cut by the rounded mask show under a renderer that runs no shaders (the
    // tests' own, Qt Quick's software renderer), square rather than not at all.
    void maskedPicturesShowWithoutShaders_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("properties");
        QTest::newRow("round image") << QByteArray("CircleImage") << QByteArray("url: \"file://PATH\"; size: 80");
        QTest::newRow("loudspeaker tile") << QByteArray("ProductTile") << QByteArray("vid: 0x05D6; pid: 0x03E8");
        QTest::newRow("rounded picture") << QByteArray("RoundedImage")
                                         << QByteArray("source: \"file://PATH\"; width: 80; height: 80; radius: 12");
    }
    void maskedPicturesShowWithoutShaders()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, properties);
        QTemporaryDir folder;
        const QString red = folder.filePath(QStringLiteral("red.png"));
        QImage filled(64, 64, QImage::Format_RGB32);
        filled.fill(Qt::red);
        QVERIFY(filled.save(red));
        properties.replace("PATH", red.toUtf8());
        auto window = qmltest::createWindow(
            *engine, QByteArray(kPictureWindow).replace("TYPE", type).replace("PROPERTIES", properties));
        QVERIFY2(window, qPrintable(warnings->text()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        QQuickItem *item = findItem(window->contentItem(), QStringLiteral("picture"));
        QVERIFY(item);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow()).pixelColor(centre) != QColor(Qt::white), 2000);
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // Every picture with rounded corners (the popup's, the work player's logo, an avatar) is a
    // RoundedImage, so none of them draws nothing without shaders: no other file uses the mask.
    // A right click on a text the user edits opens 剪切, 复制, 粘贴 and 全选, which act on its text;
    // so do the Menu key and Shift+F10 in it.
    void rightClickOpensTheTextMenu_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key"); // 0: the right button
        QTest::newRow("multi-line text") << "AppTextArea" << 0;
        QTest::newRow("text field") << "AppTextField" << 0;
        QTest::newRow("plain field") << "TextField" << 0;
        QTest::newRow("multi-line text, Menu key") << "AppTextArea" << int(Qt::Key_Menu);
        QTest::newRow("text field, Shift+F10") << "AppTextField" << int(Qt::Key_F10);
        QTest::newRow("plain field, Menu key") << "TextField" << int(Qt::Key_Menu);
    }
    void rightClickOpensTheTextMenu()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        auto window = qmltest::createWindow(*engine, kTextsWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *text = findItem(window->contentItem(), name);
        QVERIFY(text);
        text->setProperty("text", QStringLiteral("开业大吉"));
        const auto choose = [&](const char *entry) {
            if (key != 0) {
                text->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(window.get(), Qt::Key(key), key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
            } else {
                const QPointF at = text->mapToScene(QPointF(20, text->height() / 2));
                QTest::mouseClick(window.get(), Qt::RightButton, {}, at.toPoint());
            }
            QQuickItem *item = nullptr;
            if (!QTest::qWaitFor([&] {
                    item = findItem(window->contentItem(), QLatin1String(entry));
                    return item && item->isVisible() && item->property("opacity").toReal() == 1;
                }))
                return false;
            if (!item->isEnabled())
                return false;
            click(item);
            return QTest::qWaitFor([&] { return !item->isVisible(); });
        };
        QVERIFY(choose("menuSelectAll"));
        QCOMPARE(text->property("selectedText").toString(), QStringLiteral("开业大吉"));
        QVERIFY(choose("menuCut"));
        QCOMPARE(text->property("text").toString(), QString());
        QVERIFY(choose("menuPaste"));
        QCOMPARE(text->property("text").toString(), QStringLiteral("开业大吉"));
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // The text menu shows what acts: an entry that cannot (剪切 with nothing selected) is
    // dimmed, and the entry the pointer or the arrow keys are on stands out from the menu.
    void theTextMenuShowsWhatActs()
    {
        auto window = qmltest::createWindow(*engine, kTextsWindow);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QQuickItem *text = findItem(window->contentItem(), QStringLiteral("AppTextArea"));
        QVERIFY(text);
        text->setProperty("text", QStringLiteral("开业大吉"));
        QTest::mouseClick(window.get(), Qt::RightButton, {}, text->mapToScene(QPointF(20, 20)).toPoint());
        QQuickItem *cut = nullptr;
        QQuickItem *all = nullptr;
        QTRY_VERIFY((cut = findItem(window->contentItem(), QStringLiteral("menuCut")))
                    && (all = findItem(window->contentItem(), QStringLiteral("menuSelectAll"))) && all->isVisible());
        QVERIFY(!cut->isEnabled() && all->isEnabled());
        const auto colour = [](QQuickItem *entry, const char *part) {
            auto *item = entry->property(part).value<QQuickItem *>();
            return item ? item->property("color").value<QColor>() : QColor();
        };
        QVERIFY(colour(cut, "contentItem") != colour(all, "contentItem"));

        QObject *menu = nullptr;
        for (QQuickItem *child : text->childItems()) {
            if (!menu)
                menu = child->property("menu").value<QObject *>();
        }
        QVERIFY(menu);
        auto *menuBackground = menu->property("background").value<QQuickItem *>();
        QVERIFY(menuBackground);
        all->setProperty("highlighted", true);
        QVERIFY(colour(all, "background") != menuBackground->property("color").value<QColor>());
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // Every text of the application's QML that the user edits has the text menu.
    void everyEditableTextHasTheMenu()
    {
        QStringList faults;
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        for (const auto &[path, text] : files) {
            for (const QString &fault : textsWithoutTheMenu(QString::fromUtf8(text)))
                faults.append(path.section(QStringLiteral("/qt/qml/Miravo/"), 1) + u':' + fault);
        }
        QVERIFY(files.size() > 100);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // The scan itself: what it takes for a fault and what it lets pass.
    void textMenuScan_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("faults");
        QTest::newRow("plain field") << "Item {\n    TextField { text: \"}\" }\n}" << 1;
        QTest::newRow("qualified area") << "Item {\n    T.TextArea {\n        wrapMode: TextEdit.Wrap\n    }\n}" << 1;
        QTest::newRow("text input") << "TextInput {\n    Rectangle {}\n}" << 1;
        QTest::newRow("with the menu") << "TextField {\n    TextContextMenu {}\n}" << 0;
        QTest::newRow("menu of a child only") << "TextEdit {\n    Item { TextContextMenu {} }\n}" << 1;
        QTest::newRow("read-only") << "TextEdit {\n    readOnly: true\n}" << 0;
        QTest::newRow("read-only by a binding") << "TextEdit {\n    readOnly: locked\n}" << 1;
        QTest::newRow("the app's own field") << "Item {\n    AppTextArea {}\n    SearchField {}\n}" << 0;
        QTest::newRow("in a comment") << "Item {\n    // TextField {}\n}" << 0;
    }
    void textMenuScan()
    {
        QFETCH(QString, qml);
        QFETCH(int, faults);
        QCOMPARE(textsWithoutTheMenu(qml).size(), faults);
    }

    // What the app did not write shows as it is written: a card named with tags shows them, a line
    // break in its text is no break, and the picture the name points at is never fetched.
    void outsideTextShowsAsWritten()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        const QString name = QStringLiteral("<b>周末</b>大促<img src=\"%1/x.png\">").arg(host);
        auto window = qmltest::createWindow(*engine, kMarkupCardWindow);
        QVERIFY(window);
        QQuickItem *card = findItem(window->contentItem(), QStringLiteral("card"));
        QQuickItem *reference = findItem(window->contentItem(), QStringLiteral("reference"));
        card->setProperty("name", name);
        card->setProperty("preview", QStringLiteral("开业<br>大吉"));
        reference->setProperty("text", name);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->grabWindow();

        QQuickItem *title = qmltest::findText(card, name);
        QVERIFY(title);
        QCOMPARE(title->implicitWidth(), reference->implicitWidth());
        QCOMPARE(qmltest::findText(card, QStringLiteral("开业<br>大吉"))->property("lineCount").toInt(), 1);

        // A picture asked for after the card was shown: the card's own, had it asked, came first.
        findItem(window->contentItem(), QStringLiteral("probe"))->setProperty("source", host + QStringLiteral("/probe.png"));
        QList<QTcpSocket *> connections;
        QByteArray asked;
        QTRY_VERIFY([&] {
            while (server.hasPendingConnections())
                connections.append(server.nextPendingConnection());
            for (QTcpSocket *connection : std::as_const(connections))
                asked += connection->readAll();
            return asked.contains("GET /probe.png");
        }());
        QVERIFY2(!asked.contains("/x.png"), asked.constData());
    }

    // Every text of the application's QML that shows what the app did not write is plain.
    void everyTextIsPlain()
    {
        // The texts the app marks up itself, from escaped parts where they hold outside text (a
        // search match, a reading's marks) or written whole (links, the agreements' documents).
        const QStringList marked{QStringLiteral("templateTitle"),     QStringLiteral("templateText"),
                                 QStringLiteral("correctionText"),    QStringLiteral("markdownBody"),
                                 QStringLiteral("termsParagraph"),    QStringLiteral("tutorialLinkText"),
                                 QStringLiteral("giftLine"),          QStringLiteral("agreementLinkText")};
        QStringList faults;
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        for (const auto &[path, text] : files) {
            for (const QString &fault : textsReadAsMarkup(QString::fromUtf8(text), marked))
                faults.append(path.section(QStringLiteral("/qt/qml/Miravo/"), 1) + u':' + fault);
        }
        QVERIFY(files.size() > 100);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void plainTextScan_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("faults");
        QTest::newRow("Qt's text guesses") << "Item {\n    Text { text: name }\n}" << 1;
        QTest::newRow("a delegate's text") << "ListView {\n    delegate: Text {\n        text: modelData\n    }\n}" << 1;
        QTest::newRow("plain") << "Text {\n    textFormat: Text.PlainText\n}" << 0;
        QTest::newRow("the theme's text") << "ThemeText { text: name }" << 0;
        QTest::newRow("styled") << "ThemeText {\n    textFormat: Text.StyledText\n}" << 1;
        QTest::newRow("styled when marked") << "ThemeText {\n    textFormat: marked ? Text.StyledText : Text.PlainText\n}" << 1;
        QTest::newRow("the app's own markup") << "ThemeText {\n    objectName: \"giftLine\"\n    textFormat: Text.StyledText\n}" << 0;
        QTest::newRow("rich edit") << "TextEdit {\n    textFormat: TextEdit.RichText\n}" << 1;
        QTest::newRow("a label") << "Label { text: name; textFormat: Text.AutoText }" << 1;
        QTest::newRow("a button's label") << "Button { text: popup.buttonText }" << 1;
        QTest::newRow("a button's own content") << "Button {\n    text: name\n    contentItem: ThemeText { text: parent.text }\n}" << 0;
        QTest::newRow("a button's literal") << "Button { text: \"确定\" }" << 0;
        QTest::newRow("a menu's own words") << "MenuItem { text: TextMenuTexts.cut }" << 0;
        QTest::newRow("a tool tip") << "Slider {\n    ToolTip { text: value }\n}" << 1;
        QTest::newRow("an attached tool tip") << "Button {\n    ToolTip.text: tip\n    contentItem: Item {}\n}" << 1;
        QTest::newRow("the plain tool tip") << "Slider {\n    AppToolTip { text: value }\n}" << 0;
        QTest::newRow("a field's hint") << "TextField { placeholderText: record.name }" << 1;
        QTest::newRow("a field's literal hint") << "TextField { placeholderText: \"搜索\" }" << 0;
        QTest::newRow("a palette's colour") << "Window {\n    palette {\n        placeholderText: Theme.hint\n    }\n}" << 0;
        QTest::newRow("in a comment") << "Item {\n    // Text { text: name }\n}" << 0;
    }
    void plainTextScan()
    {
        QFETCH(QString, qml);
        QFETCH(int, faults);
        QCOMPARE(textsReadAsMarkup(qml, {QStringLiteral("giftLine")}).size(), faults);
    }

    // A call put off with Later runs once on the next turn, with the last arguments asked for, and
    // never once the item that asked for it is gone.
    void laterRunsOnlyForAnOwnerThatLives()
    {
        QQmlComponent component(engine.get());
        component.setData(R"(import QtQuick
import Miravo
Item {
    property var seen: []
    property Item owner: Item {}
    function note(value) { seen = seen.concat([value]) }
    function ask(value) { Later.call(owner, note, value) }
})", QUrl(QStringLiteral("qrc:/later-test.qml")));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        const auto seen = [&] { return root->property("seen").toStringList(); };
        QMetaObject::invokeMethod(root.get(), "ask", Q_ARG(QVariant, QStringLiteral("a")));
        QMetaObject::invokeMethod(root.get(), "ask", Q_ARG(QVariant, QStringLiteral("b")));
        QCOMPARE(seen(), QStringList());
        QCoreApplication::processEvents();
        QCOMPARE(seen(), QStringList{QStringLiteral("b")});

        QMetaObject::invokeMethod(root.get(), "ask", Q_ARG(QVariant, QStringLiteral("c")));
        delete root->property("owner").value<QObject *>();
        QCoreApplication::processEvents();
        QCOMPARE(seen(), QStringList{QStringLiteral("b")});
        QVERIFY2(warnings->isEmpty(), qPrintable(warnings->text()));
    }

    // The application's QML puts calls off with Later, never with Qt.callLater, which ran them
    // against an item torn down while it was being made.
    void callsPutOffHaveAnOwner()
    {
        QStringList users;
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        for (const auto &[path, text] : files) {
            if (text.contains("Qt.callLater"))
                users.append(path);
        }
        QVERIFY(files.size() > 100);
        QVERIFY2(users.isEmpty(), qPrintable(users.join(QLatin1Char('\n'))));
    }

    void onlyRoundedImageUsesTheMask()
    {
        QStringList users;
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        for (const auto &[path, text] : files) {
            const QString name = path.section(QLatin1Char('/'), -1);
            if (name != QLatin1String("RoundedImage.qml") && name != QLatin1String("RoundedMask.qml")
                && text.contains("RoundedMask"))
                users.append(path);
        }
        QVERIFY(files.size() > 100);
        QVERIFY2(users.isEmpty(), qPrintable(users.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestWidgetsQml)
#include "test_widgets_qml.moc"
