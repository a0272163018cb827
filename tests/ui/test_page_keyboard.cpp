#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/models/select_music_result.h"
#include "features/dubbing/models/template.h"
#include "features/speaker/models/speaker.h"
#include "features/works/pages/work_list_page_state.h"
#include "shared/core/router.h"
#include "shared/popup/popup_dialog.h"
#include "shared/popup/popup_info.h"
#include "shared/services/dialog_service.h"
#include "shared/widgets/dialog_host_state.h"
#include "support/fake_catalogue_routes.h"
#include "ui/fast_animations.h"
#include "ui/root_view_harness.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// The control that holds the keyboard's focus (the focused item or its nearest control above).
QQuickItem *focusedControl(QQuickWindow *window)
{
    QQuickItem *item = window->activeFocusItem();
    while (item && !item->inherits("QQuickControl"))
        item = item->parentItem();
    return item;
}

bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *up = item; up; up = up->parentItem()) {
        if (up == ancestor)
            return true;
    }
    return false;
}

// Another visible outline in the ring's colour over `ring`'s place: a list's own marker drawn
// beside a button's ring doubles it.
bool anotherRingOver(QQuickItem *ring)
{
    const auto *pen = ring->property("border").value<QObject *>();
    const QColor colour = pen ? pen->property("color").value<QColor>() : QColor();
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    QList<QQuickItem *> items{ring->window()->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (!item->isVisible())
            continue;
        items.append(item->childItems());
        const auto *border = item != ring ? item->property("border").value<QObject *>() : nullptr;
        if (border && border->property("width").toReal() > 0 && border->property("color").value<QColor>() == colour
            && item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).intersects(drawn))
            return true;
    }
    return false;
}

// Whether `item` or an item inside it draws something over the outline `ring` (scene
// coordinates, lines `width` wide): what lies inside the outline does not hide it. A rectangle
// without a colour draws nothing that could.
bool drawsOver(QQuickItem *item, const QRectF &ring, qreal width)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return false;
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF overlap = rect.intersected(ring);
    const bool filled = !item->inherits("QQuickRectangle") || item->property("color").value<QColor>().alpha() > 0;
    if ((item->flags() & QQuickItem::ItemHasContents) && filled && overlap.width() > 0.5 && overlap.height() > 0.5
        && !ring.adjusted(width, width, -width, -width).contains(overlap))
        return true;
    if (item->clip() && !rect.intersects(ring))
        return false;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), [&](QQuickItem *child) { return drawsOver(child, ring, width); });
}

// An item drawn after the ring within its control, or a neighbour of the control drawn after
// it (the next column of a row), that covers part of the ring, or null. What floats over the
// whole page (home's customer-service tab) is left out.
QQuickItem *coveringItem(QQuickItem *ring, QQuickItem *control, const QRectF &drawn)
{
    const qreal width = ring->property("border").value<QObject *>()->property("width").toReal();
    for (QQuickItem *at = ring; at != control->parentItem() && at->parentItem(); at = at->parentItem()) {
        QList<QQuickItem *> siblings = at->parentItem()->childItems();
        std::stable_sort(siblings.begin(), siblings.end(),
                         [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
        for (qsizetype i = siblings.indexOf(at) + 1; i < siblings.size(); ++i) {
            if (drawsOver(siblings.at(i), drawn, width))
                return siblings.at(i);
        }
    }
    return nullptr;
}

// The control's own ring (not one of a button inside it) shows, whole and alone: inside the window,
// no clipping ancestor (a pager, a list) cuts its edges off, nothing drawn later covers it and no
// other outline doubles it.
bool showsFocusRing(QQuickItem *control)
{
    QQuickItem *ring = nullptr;
    QList<QQuickItem *> items{control};
    while (!items.isEmpty() && !ring) {
        QQuickItem *item = items.takeFirst();
        if (item->objectName() == QLatin1String("focusRing") && item->property("control").value<QQuickItem *>() == control)
            ring = item;
        items.append(item->childItems());
    }
    if (!ring || !ring->isVisible() || anotherRingOver(ring))
        return false;
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    if (!QRectF(QPointF(0, 0), control->window()->size()).contains(drawn))
        return false;
    for (const QQuickItem *up = ring->parentItem(); up; up = up->parentItem()) {
        if (up->clip() && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(drawn))
            return false;
    }
    if (QQuickItem *over = coveringItem(ring, control, drawn)) {
        qWarning("the ring of %s is covered by %s %s", qPrintable(control->objectName()), over->metaObject()->className(),
                 qPrintable(over->objectName()));
        return false;
    }
    return true;
}

// The control's middle shows: inside the window and every clipping item above it.
bool isOnScreen(QQuickItem *control)
{
    const QPointF middle = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
    if (!QRectF(QPointF(0, 0), control->window()->size()).contains(middle))
        return false;
    for (QQuickItem *up = control->parentItem(); up; up = up->parentItem()) {
        if (up->clip() && !up->mapRectToScene(up->boundingRect()).contains(middle))
            return false;
    }
    return true;
}

// The name a picker answered with: a track's or a voice's.
QString chosenName(const QVariant &answer)
{
    if (answer.metaType() == QMetaType::fromType<SelectMusicResult>())
        return answer.value<SelectMusicResult>().name;
    if (answer.metaType() == QMetaType::fromType<Speaker>())
        return answer.value<Speaker>().name;
    return {};
}

// The types of the application's QML that are focusable controls: Qt's own and every component
// built on one (a file's root type, an inline component's base), by name.
QSet<QString> focusableTypes(const QList<std::pair<QString, QByteArray>> &files)
{
    static const QRegularExpression inlineComponent(QStringLiteral(R"(^component\s+(\w+)\s*:\s*([\w.]+))"));
    QSet<QString> controls{QStringLiteral("AbstractButton"), QStringLiteral("Button"), QStringLiteral("RoundButton"),
                           QStringLiteral("ToolButton"), QStringLiteral("TabButton"), QStringLiteral("CheckBox"),
                           QStringLiteral("RadioButton"), QStringLiteral("Switch"), QStringLiteral("ItemDelegate"),
                           QStringLiteral("MenuItem"), QStringLiteral("TextField"), QStringLiteral("TextArea"),
                           QStringLiteral("TextInput"), QStringLiteral("TextEdit"), QStringLiteral("Slider"),
                           QStringLiteral("ComboBox"), QStringLiteral("SpinBox")};
    QHash<QString, QString> baseOf;
    for (const auto &file : files) {
        const QString name = QFileInfo(file.first).baseName();
        const QString source = QString::fromUtf8(file.second);
        bool root = true;
        qmltest::walkQmlFrames(
            source,
            [&](const QString &type, int) {
                if (root)
                    baseOf.insert(name, type.section(u'.', -1));
                root = false;
            },
            [] {},
            [&](QStringView rest, int) {
                if (const auto match = inlineComponent.match(rest); match.hasMatch())
                    baseOf.insert(match.captured(1), match.captured(2).section(u'.', -1));
            });
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = baseOf.cbegin(); it != baseOf.cend(); ++it) {
            if (!controls.contains(it.key()) && controls.contains(it.value())) {
                controls.insert(it.key());
                grew = true;
            }
        }
    }
    return controls;
}

// Where a QML source acts on a click of the primary button through a TapHandler or a MouseArea
// with no focusable control around it (a control type of `controls`, or an item that takes Tab:
// `activeFocusOnTab: true`, a focus policy with Tab), so the keyboard never reaches what the click
// does. One entry per fault: its line, its type and its object name (the name excuses it).
struct ClickFault {
    int line = 0;
    QString type;
    QString name;
};
QList<ClickFault> clicksWithoutATabStop(const QString &source, const QSet<QString> &controls)
{
    static const QRegularExpression acts(QStringLiteral(
        R"(^on(Clicked|Tapped|SingleTapped|DoubleTapped|DoubleClicked|Pressed|Released|PressAndHold|LongPressed)\s*:)"));
    static const QRegularExpression takesTab(
        QStringLiteral(R"(^(activeFocusOnTab\s*:\s*true|focusPolicy\s*:\s*Qt\.(StrongFocus|TabFocus|WheelFocus)))"));
    static const QRegularExpression otherButtons(QStringLiteral(R"(^acceptedButtons\s*:\s*Qt\.(Right|Back|Forward|No)Button\b)"));
    static const QRegularExpression objectName(QStringLiteral(R"re(^objectName\s*:\s*"(\w+)")re"));
    struct Frame {
        QString type;
        int line = 0;
        bool focusable = false;
        bool acts = false;
        bool otherButtons = false;
        QString name;
    };
    QList<Frame> frames;
    QList<ClickFault> faults;
    qmltest::walkQmlFrames(
        source,
        [&](const QString &type, int line) {
            frames.append({type, line, controls.contains(type.section(u'.', -1)), false, false, {}});
        },
        [&] {
            const Frame frame = frames.takeLast();
            const QString bare = frame.type.section(u'.', -1);
            if ((bare != QLatin1String("TapHandler") && bare != QLatin1String("MouseArea")) || !frame.acts
                || frame.otherButtons)
                return;
            if (std::none_of(frames.cbegin(), frames.cend(), [](const Frame &up) { return up.focusable; }))
                faults.append({frame.line, frame.type, frame.name});
        },
        [&](QStringView rest, int) {
            Frame &frame = frames.last();
            frame.acts = frame.acts || acts.match(rest).hasMatch();
            frame.focusable = frame.focusable || takesTab.match(rest).hasMatch();
            frame.otherButtons = frame.otherButtons || otherButtons.match(rest).hasMatch();
            if (const QRegularExpressionMatch named = objectName.match(rest); named.hasMatch())
                frame.name = named.captured(1);
        });
    return faults;
}

// The clicks outside a Tab stop that the keyboard reaches its own way, each by its file and its
// object name (a new click in the same file is no exception), with that way.
const QHash<QString, QString> &clickExceptions()
{
    static const QHash<QString, QString> exceptions = {
        // A press outside the dialog only holds the second press of a double click, or takes the
        // mouse's back button: Esc and Alt+Left go back.
        {QStringLiteral("shared/widgets/DialogLayer.qml:outsideDialog"), QStringLiteral("Esc dismisses")},
        {QStringLiteral("features/device/dialogs/RemarkDialog.qml:outsideCard"), QStringLiteral("Esc dismisses")},
        {QStringLiteral("features/dubbing/pages/CorrectionPage.qml:outsideMenu"), QStringLiteral("Esc closes the menu")},
        // A tap on empty space takes the focus away from a field: Tab moves it on.
        {QStringLiteral("features/auth/pages/LoginPage.qml:emptySpace"), QStringLiteral("Tab leaves the field")},
        {QStringLiteral("features/auth/pages/BindPhonePage.qml:emptySpace"), QStringLiteral("Tab leaves the field")},
        // The agreement's line beside its tick: the tick is its own Tab stop.
        {QStringLiteral("features/auth/pages/LoginPage.qml:agreementLine"), QStringLiteral("the tick takes Tab")},
        // The code's boxes hand a tap to the hidden field, itself the Tab stop.
        {QStringLiteral("features/auth/widgets/CaptchaInputWidget.qml:codeBoxes"), QStringLiteral("the field takes Tab")},
        // A tap on a card's title opens its text as 展开 does, a Tab stop of its own.
        {QStringLiteral("features/template/widgets/TemplateListItem.qml:titleTap"), QStringLiteral("展开 does the same")},
    };
    return exceptions;
}

// The clicks of the file at `path` (relative to the module) that no Tab stop reaches and no
// exception excuses, "<path>:<line>: <type>".
QStringList unexcusedClicks(const QString &path, const QString &source, const QSet<QString> &controls)
{
    QStringList faults;
    for (const ClickFault &fault : clicksWithoutATabStop(source, controls)) {
        if (!fault.name.isEmpty() && clickExceptions().contains(path + u':' + fault.name))
            continue;
        faults.append(QStringLiteral("%1:%2: %3 %4").arg(path).arg(fault.line).arg(fault.type, fault.name));
    }
    return faults;
}

// The right-button and press-and-hold handlers of a QML source that have no keyboard way, "<line>:
// <type> <objectName>": a `ContextKey` (the Menu key, Shift+F10) in the handler's item or one of
// the items around it. A handler counts when it acts on the right button (a MouseArea or
// TapHandler accepting it, or every button) or on a long press.
QStringList pressesWithoutAKey(const QString &path, const QString &source)
{
    static const QRegularExpression hold(QStringLiteral(R"(^onPressAndHold\s*:)"));
    static const QRegularExpression longPress(QStringLiteral(R"(^onLongPressed\s*:)"));
    static const QRegularExpression right(QStringLiteral(R"(^acceptedButtons\s*:[^\n]*\b(RightButton|AllButtons)\b)"));
    static const QRegularExpression acts(
        QStringLiteral(R"(^on(Clicked|Tapped|SingleTapped|DoubleTapped|DoubleClicked|Pressed|Released)\s*:)"));
    static const QRegularExpression objectName(QStringLiteral(R"re(^objectName\s*:\s*"(\w+)")re"));
    // Areas that take the right button and act on another one only, with the keyboard's way.
    static const QHash<QString, QString> exceptions = {
        // Holds every button outside a dialog, and goes back on the mouse's back button: Esc.
        {QStringLiteral("shared/widgets/DialogLayer.qml:outsideDialog"), QStringLiteral("Esc goes back")},
    };
    struct Node {
        QString type;
        int line = 0;
        qsizetype parent = -1;
        bool key = false;
        bool hold = false;
        bool right = false;
        bool acts = false;
        QString name;
    };
    QList<Node> nodes;
    QList<qsizetype> open;
    qmltest::walkQmlFrames(
        source,
        [&](const QString &type, int line) {
            const QString bare = type.section(u'.', -1);
            if (bare == QLatin1String("ContextKey") && !open.isEmpty())
                nodes[open.last()].key = true;
            nodes.append({bare, line, open.isEmpty() ? -1 : open.last(), false, false, false, false, {}});
            open.append(nodes.size() - 1);
        },
        [&] { open.removeLast(); },
        [&](QStringView rest, int) {
            Node &node = nodes[open.last()];
            node.hold = node.hold || hold.match(rest).hasMatch()
                        || (node.type == QLatin1String("TapHandler") && longPress.match(rest).hasMatch());
            node.right = node.right || right.match(rest).hasMatch();
            node.acts = node.acts || acts.match(rest).hasMatch();
            if (const QRegularExpressionMatch named = objectName.match(rest); named.hasMatch())
                node.name = named.captured(1);
        });
    QStringList faults;
    for (const Node &node : std::as_const(nodes)) {
        const bool area = node.type == QLatin1String("MouseArea") || node.type == QLatin1String("TapHandler");
        if (!node.hold && !(area && node.right && node.acts))
            continue;
        if (exceptions.contains(path + u':' + node.name))
            continue;
        bool keyed = false;
        for (qsizetype at = &node - nodes.constData(); at >= 0 && !keyed; at = nodes.at(at).parent)
            keyed = nodes.at(at).key;
        if (!keyed)
            faults.append(QStringLiteral("%1:%2: %3 %4").arg(path).arg(node.line).arg(node.type, node.name).trimmed());
    }
    return faults;
}

// One control a mouse clicks, as the keyboard reaches it: where it is, which of the controls
// of that name to Tab to, and what its click does, seen after Space.
struct KeyStop {
    // Opens what holds the control; the item to look in.
    std::function<QQuickItem *(RootViewHarness &)> open;
    QString stop;
    // Which of the controls so named (any when unset).
    std::function<bool(QQuickItem *control)> wanted;
    std::function<bool(RootViewHarness &, QQuickItem *control)> done;
    // Notes, just before Space, what `done` compares with.
    std::function<void(RootViewHarness &)> before = {};
};

// The page on top once it is there and has slid in.
QQuickItem *keyStopPush(RootViewHarness &harness, const QString &route, const QVariant &extra = {})
{
    [[maybe_unused]] auto shown = harness.router().pushNamed(route, extra);
    QCoreApplication::processEvents();
    return harness.currentRootPage();
}

bool keyStopLocatedAt(RootViewHarness &harness, const QString &path)
{
    return harness.router().location().startsWith(path);
}

// A control whose flag (selected, current, ticked) a click sets: the first one still unset.
std::function<bool(QQuickItem *)> keyStopUnset(const char *flag)
{
    return [flag](QQuickItem *control) { return !control->property(flag).toBool(); };
}

QHash<QString, KeyStop> keyStops()
{
    QHash<QString, KeyStop> stops;
    const auto flagSet = [](const char *flag) {
        return [flag](RootViewHarness &, QQuickItem *control) { return control->property(flag).toBool(); };
    };
    stops.insert(QStringLiteral("music segment"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("musicPicker")); },
                  QStringLiteral("segment1"), {}, flagSet("current")});
    stops.insert(QStringLiteral("music category"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("musicPicker")); },
                  QStringLiteral("categoryTab"), keyStopUnset("selected"), flagSet("selected")});
    // A search field's clear icon, Tab reaches it once a letter is typed in the field; clearing
    // empties the field and hides the icon (and on the upload page lists every file again).
    const auto clearStop = [](const QString &route, const QString &fieldName, const QString &rowName) {
        return KeyStop{[=](RootViewHarness &h) {
                           QQuickItem *page = keyStopPush(h, route);
                           QQuickItem *field = qmltest::findItem(page, fieldName);
                           if (!field || !QTest::qWaitFor([&] { return field->isVisible(); }))
                               return static_cast<QQuickItem *>(nullptr);
                           field->forceActiveFocus(Qt::MouseFocusReason);
                           QTest::keyClick(h.window, 'z');
                           return page;
                       },
                       QStringLiteral("searchClear"),
                       {},
                       [=](RootViewHarness &, QQuickItem *control) {
                           QQuickItem *page = control->window()->contentItem();
                           QQuickItem *field = qmltest::findItem(page, fieldName);
                           QQuickItem *row = rowName.isEmpty() ? page : qmltest::findItem(page, rowName);
                           return field && field->property("text").toString().isEmpty() && !control->isVisible()
                                  && row && row->isVisible();
                       }};
    };
    stops.insert(QStringLiteral("music search clear"), clearStop(QStringLiteral("musicPicker"), QStringLiteral("musicSearch"), {}));
    stops.insert(QStringLiteral("upload search clear"),
                 clearStop(QStringLiteral("uploadMusic"), QStringLiteral("uploadSearch"), QStringLiteral("uploadRow")));
    stops.insert(QStringLiteral("speaker category"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("speakerPicker")); },
                  QStringLiteral("speakerCategoryChip"), keyStopUnset("selected"), flagSet("selected")});
    stops.insert(QStringLiteral("template search entry"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("templates")); },
                  QStringLiteral("templateSearchEntry"), {},
                  [](RootViewHarness &h, QQuickItem *) { return keyStopLocatedAt(h, QStringLiteral("/template-search")); }});
    stops.insert(QStringLiteral("purchase agreement"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("purchasePackage")); },
                  QStringLiteral("agreementLink"), {},
                  [](RootViewHarness &h, QQuickItem *) { return keyStopLocatedAt(h, QStringLiteral("/markdown")); }});
    // Loaded again: a request more than before Space.
    const auto orderLoads = std::make_shared<qsizetype>(0);
    const auto countOrderLoads = [](RootViewHarness &h) {
        return h.service.requests("GET", QStringLiteral("/api/v1/orders")).size();
    };
    stops.insert(QStringLiteral("empty order records"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("orderRecord")); },
                  QStringLiteral("orderRecordEmpty"), {},
                  [=](RootViewHarness &h, QQuickItem *) { return countOrderLoads(h) > *orderLoads; },
                  [=](RootViewHarness &h) { *orderLoads = countOrderLoads(h); }});
    stops.insert(QStringLiteral("device recommendation"),
                 {[](RootViewHarness &h) {
                      h.go(QStringLiteral("/device"));
                      QCoreApplication::processEvents();
                      return h.window->contentItem();
                  },
                  QStringLiteral("recommendationCard"), {},
                  [](RootViewHarness &h, QQuickItem *) { return keyStopLocatedAt(h, QStringLiteral("/purchase-package")); }});
    stops.insert(QStringLiteral("bluetooth tutorial"),
                 {[](RootViewHarness &h) {
                      h.central->setAdapterState(BleCentralAdapterState::off);
                      return keyStopPush(h, QStringLiteral("deviceBind"));
                  },
                  QStringLiteral("tutorialLink"), {},
                  [](RootViewHarness &h, QQuickItem *) { return keyStopLocatedAt(h, QStringLiteral("/help")); }});
    stops.insert(QStringLiteral("work to send"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("selectWorks")); },
                  QStringLiteral("workToSend"), keyStopUnset("ticked"), flagSet("ticked")});
    // A work's text opens in full, as a click opens it.
    stops.insert(QStringLiteral("work text"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("myWorks")); },
                  QStringLiteral("workText"), {},
                  [](RootViewHarness &, QQuickItem *control) {
                      QQuickItem *card = control;
                      while (card && !card->property("selectMode").isValid())
                          card = card->parentItem();
                      return card && card->property("expanded").toBool();
                  }});
    // The keys stay in the field: the clear icon gives them back as it hides.
    stops.insert(QStringLiteral("remark clear"),
                 {[](RootViewHarness &h) {
                      [[maybe_unused]] auto answer = h.container->read(dialogServiceProvider)
                          .showBlurDialog(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/RemarkDialog.qml")),
                                          QVariantMap{{"remark", QStringLiteral("店门口")}});
                      QCoreApplication::processEvents();
                      return h.window->contentItem();
                  },
                  QStringLiteral("clearRemark"), {},
                  [](RootViewHarness &h, QQuickItem *) {
                      QQuickItem *focused = h.window->activeFocusItem();
                      QQuickItem *field = qmltest::findItem(h.window->contentItem(), QStringLiteral("remarkField"));
                      return field && field->property("text").toString().isEmpty() && focused
                          && isInside(focused, field);
                  }});
    // The editor's voices: the current one holds the strip's place, the arrow keys move it, and
    // Space takes the voice there.
    stops.insert(QStringLiteral("editor voice chip"),
                 {[](RootViewHarness &h) { return keyStopPush(h, QStringLiteral("dubbing")); },
                  QStringLiteral("stripChip"), {},
                  [](RootViewHarness &h, QQuickItem *first) {
                      QQuickItem *now = focusedControl(h.window);
                      return now && now != first && now->property("selected").toBool() && showsFocusRing(now);
                  },
                  [](RootViewHarness &h) { QTest::keyClick(h.window, Qt::Key_Right); }});
    // A popup without an action button: its picture runs the action.
    stops.insert(QStringLiteral("popup picture"),
                 {[](RootViewHarness &h) {
                      PopupInfo popup;
                      popup.name = QStringLiteral("keyboard-popup");
                      popup.imageUrl = h.service.url(QStringLiteral("/static/images/popup-home.png")).toString();
                      popup.action = QStringLiteral("jump_page@/help");
                      [[maybe_unused]] auto shown = PopupDialog::showPopup(h.container->read(dialogServiceProvider), popup);
                      // The picture in place: the box takes its height once it has loaded.
                      QQuickItem *picture = nullptr;
                      const bool loaded = QTest::qWaitFor([&] {
                          picture = qmltest::findItem(h.window->contentItem(), QStringLiteral("popupPicture"));
                          return picture && picture->property("status").toInt() == 1; // Image.Ready
                      });
                      return loaded ? h.window->contentItem() : nullptr;
                  },
                  QStringLiteral("popupPictureButton"), {},
                  [](RootViewHarness &h, QQuickItem *) { return keyStopLocatedAt(h, QStringLiteral("/help")); }});
    return stops;
}

} // namespace

// The signed-in pages as a keyboard and a mouse use them: Tab reaches every control with a visible
// focus, Enter acts as Space does, a right click is a long press.
class TestPageKeyboard : public QObject {
    Q_OBJECT

    // The checks look at pages at rest: their slides need not take the wall clock's time.
    FastAnimations m_animations{8};
    RootViewHarness m_harness;
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;

    QQuickItem *root() const { return m_harness.window->contentItem(); }

    // A Tab stop of the home: the control's name and, on a card, its template.
    struct Stop {
        QString name;
        QString templateId;
    };

    QQuickItem *press(Qt::Key key)
    {
        QTest::keyClick(m_harness.window, key);
        return focusedControl(m_harness.window);
    }

    // The control shows that it has the focus, and is on screen (a list may have scrolled it a
    // line, under its edge or the floating search bar: the ring still shows that it has it).
    static bool showsItsFocus(QQuickItem *control)
    {
        if (!control || !control->isVisible() || !isOnScreen(control))
            return false;
        QList<QQuickItem *> items{control};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (item->objectName() == QLatin1String("focusRing")
                && item->property("control").value<QQuickItem *>() == control)
                return item->isVisible();
            items.append(item->childItems());
        }
        return false;
    }

    // A control in a list, a grid or a pager (a carousel). A tab bar's arrows move to the tab
    // beside and show its page (templateTabsByArrows): they are left to it.
    static bool inAList(QQuickItem *control)
    {
        bool list = false;
        for (QQuickItem *up = control->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickTabBar"))
                return false;
            list = list || up->inherits("QQuickListView") || up->inherits("QQuickGridView") || up->inherits("QQuickPathView");
        }
        return list;
    }

    // The arrow keys at a control in a list or a pager keep the focus on a control on screen that
    // shows it (the same, or the one the key moved it to); the focus goes back to `control` after
    // each. Empty when they do, else what went wrong.
    QString arrowsKeepTheFocus(QQuickItem *control)
    {
        if (!inAList(control))
            return {};
        const QPointer<QQuickItem> at(control);
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Down, Qt::Key_Up}) {
            if (!at)
                return {};
            at->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(m_harness.window, key);
            if (!QTest::qWaitFor([this] { return showsItsFocus(focusedControl(m_harness.window)); }, 1000))
                return QStringLiteral("%1: no control shows the focus after the %2 arrow")
                    .arg(at->objectName(), QLatin1String(key == Qt::Key_Right ? "right" : key == Qt::Key_Left ? "left"
                                                         : key == Qt::Key_Down ? "down" : "up"));
        }
        if (at)
            at->forceActiveFocus(Qt::TabFocusReason);
        return {};
    }

    // The home, slid in and still, with the featured cards and their voices at hand (a card's
    // 下载 waits for its voice).
    QQuickItem *openHome()
    {
        m_harness.go(QStringLiteral("/home"));
        QQuickItem *list = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            list = qmltest::findItem(root(), QStringLiteral("homeList"));
            QQuickItem *make = list ? qmltest::findItem(list, QStringLiteral("templateMake")) : nullptr;
            return make && make->isEnabled() && list->isVisible() && voicesKnown(list)
                   && !m_harness.routerView()->property("busy").toBool();
        }, 15000); // home's first load is slow under the sanitizer on a busy machine
        return shown ? list : nullptr;
    }

    static QQuickItem *pageOf(QQuickItem *item)
    {
        while (item && !item->inherits("QQuickPage"))
            item = item->parentItem();
        return item;
    }

    // Every card the list has made knows its voice.
    static bool voicesKnown(QQuickItem *item)
    {
        if (item->objectName() == QLatin1String("templateDownload") && !item->isEnabled())
            return false;
        const QList<QQuickItem *> children = item->childItems();
        return std::all_of(children.cbegin(), children.cend(), voicesKnown);
    }

    // The card (the list's row) that `item` is in, or null.
    static QQuickItem *cardOf(QQuickItem *item, QQuickItem *list)
    {
        const auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *up = item; up; up = up->parentItem()) {
            if (up->parentItem() == content)
                return up->property("templateValue").isValid() ? up : nullptr;
        }
        return nullptr;
    }

    static QString templateOf(QQuickItem *card)
    {
        return card ? card->property("templateValue").value<Template>().id : QString();
    }

    // `control` is the stop, with its focus ring, where the window shows it: in the list, below
    // the band of the floating search bar.
    static bool shows(QQuickItem *control, const Stop &stop, QQuickItem *list)
    {
        constexpr qreal searchBand = 80;
        if (!control || control->objectName() != stop.name || !showsFocusRing(control)
            || templateOf(cardOf(control, list)) != stop.templateId)
            return false;
        const QRectF place = control->mapRectToItem(list, QRectF(0, 0, control->width(), control->height()));
        // The banners lie under the bar at the list's top, beside it, so their ring shows.
        const bool underBar = isInside(control, list) && stop.name != QLatin1String("homeBanners");
        return place.top() >= (underBar ? searchBand : 0) && place.bottom() <= list->height();
    }

    static QString describe(QQuickItem *control, QQuickItem *list)
    {
        if (!control)
            return QStringLiteral("no control");
        const QRectF place = control->mapRectToItem(list, QRectF(0, 0, control->width(), control->height()));
        return QStringLiteral("%1 %2, ring %3, at %4..%5")
            .arg(control->objectName(), templateOf(cardOf(control, list)))
            .arg(showsFocusRing(control))
            .arg(place.top())
            .arg(place.bottom());
    }

    // Tabs through the window (at most `limit` presses) and gives every control reached under
    // `area`, by object name, checking that each shows its focus ring.
    QMultiHash<QString, QQuickItem *> tabThrough(QQuickItem *area, int limit)
    {
        QMultiHash<QString, QQuickItem *> reached;
        // Guarded: a list destroys rows it scrolls out, and a new row can take a freed address.
        QList<QPointer<QQuickItem>> seen;
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            // A text field shows its focus with its border and caret.
            if (QQuickItem *focused = m_harness.window->activeFocusItem();
                focused && (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit")))
                continue;
            QQuickItem *control = focusedControl(m_harness.window);
            if (!control || !isInside(control, area))
                continue;
            if (seen.contains(control))
                break; // round the whole chain
            seen.append(control);
            const bool shown = showsFocusRing(control) && isOnScreen(control);
            if (!shown)
                qWarning("no visible focus on %s (%s %s)", qPrintable(control->objectName()),
                         m_harness.window->activeFocusItem()->metaObject()->className(),
                         qPrintable(m_harness.window->activeFocusItem()->objectName()));
            reached.insert(shown ? control->objectName() : QStringLiteral("<no ring>"), control);
            if (const QString lost = arrowsKeepTheFocus(control); !lost.isEmpty()) {
                qWarning("%s", qPrintable(lost));
                reached.insert(QStringLiteral("<no ring>"), control);
            }
        }
        return reached;
    }

    // Tabs (at most `limit` presses) to a control named `name` under `area` that `wanted` picks.
    QQuickItem *tabTo(QQuickItem *area, const QString &name, const std::function<bool(QQuickItem *)> &wanted = {},
                      int limit = 80)
    {
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QQuickItem *control = focusedControl(m_harness.window);
            if (control && control->objectName() == name && isInside(control, area) && (!wanted || wanted(control)))
                return control;
        }
        return nullptr;
    }

    // Back to the home tab with no dialog and no page over it, the Bluetooth on.
    void backHome()
    {
        m_harness.central->setAdapterState(BleCentralAdapterState::on);
        auto *dialogs = m_harness.window->findChild<DialogHostState *>();
        QVERIFY(dialogs);
        if (dialogs->rowCount() > 0) {
            QTest::keyClick(m_harness.window, Qt::Key_Escape);
            // A service's popup takes no Esc: its close button does.
            QQuickItem *close = nullptr;
            if (!QTest::qWaitFor([&] { return dialogs->rowCount() == 0; }, 1000)
                && (close = qmltest::findItem(root(), QStringLiteral("popupClose"))) && close->isVisible())
                qmltest::click(close);
            QTRY_COMPARE(dialogs->rowCount(), 0);
        }
        m_harness.go(QStringLiteral("/home"));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_animations.install();
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        std::shared_ptr<FakeCatalogue> catalogue = m_harness.addSampleRoutes();
        catalogue->userBgm[QStringLiteral("u13800138000")] = {
            QJsonObject{{"id", "ub1"}, {"name", QStringLiteral("开业音乐")}, {"audio_url", "/static/audio/music_1.mp3"}}};
        QVERIFY(m_harness.start());
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        QVERIFY(m_harness.signIn());
    }

    void cleanupTestCase() { m_recorder.reset(); }

    void cleanup() { QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text())); }

    // Every click of the application's QML that acts is a Tab stop's too: no TapHandler or
    // MouseArea acts on a click outside a focusable control, but where the keyboard has its own
    // way to the same (listed by file and object name, with why).
    void everyClickIsATabStop()
    {
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        QVERIFY(files.size() > 100);
        const QSet<QString> controls = focusableTypes(files);
        QVERIFY(controls.contains(QStringLiteral("PrimaryButton")));
        QStringList faults;
        QSet<QString> used;
        for (const auto &[path, text] : files) {
            const QString relative = path.section(QStringLiteral("/qt/qml/Miravo/"), 1);
            faults.append(unexcusedClicks(relative, QString::fromUtf8(text), controls));
            for (const ClickFault &fault : clicksWithoutATabStop(QString::fromUtf8(text), controls))
                used.insert(relative + u':' + fault.name);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        // Every exception still names a click there.
        for (auto it = clickExceptions().cbegin(); it != clickExceptions().cend(); ++it)
            QVERIFY2(used.contains(it.key()), qPrintable(it.key()));
    }

    // The scan itself: what it takes for a fault and what it lets pass.
    void clickScan_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("faults");
        const QString page = QStringLiteral("features/home/pages/HomePage.qml");
        const QString login = QStringLiteral("features/auth/pages/LoginPage.qml");
        QTest::newRow("bare TapHandler") << page << "Item {\n    TapHandler { onTapped: open() }\n}" << 1;
        QTest::newRow("bare MouseArea") << page << "Item {\n    MouseArea {\n        onClicked: open()\n    }\n}" << 1;
        QTest::newRow("in a button") << page << "AbstractButton {\n    TapHandler { onTapped: open() }\n}" << 0;
        QTest::newRow("in a button built on one") << page << "PrimaryButton {\n    Item { MouseArea { onClicked: open() } }\n}" << 0;
        QTest::newRow("in an item that takes Tab") << page << "Item {\n    activeFocusOnTab: true\n    TapHandler { onTapped: open() }\n}" << 0;
        QTest::newRow("right button") << page << "Item {\n    MouseArea {\n        acceptedButtons: Qt.RightButton\n        onClicked: menu()\n    }\n}" << 0;
        QTest::newRow("acts on nothing") << page << "Item {\n    MouseArea { anchors.fill: parent }\n}" << 0;
        QTest::newRow("in a comment") << page << "Item {\n    // TapHandler { onTapped: open() }\n}" << 0;
        QTest::newRow("the login's agreement line") << login
            << "Item {\n    MouseArea {\n        objectName: \"agreementLine\"\n        onClicked: toggle()\n    }\n}" << 0;
        QTest::newRow("a new click on the login page") << login << "Item {\n    MouseArea { onClicked: open() }\n}" << 1;
        QTest::newRow("an excused name in another file") << page
            << "Item {\n    MouseArea { objectName: \"agreementLine\"; onClicked: toggle() }\n}" << 1;
    }
    void clickScan()
    {
        QFETCH(QString, path);
        QFETCH(QString, qml);
        QFETCH(int, faults);
        const QSet<QString> controls{QStringLiteral("AbstractButton"), QStringLiteral("PrimaryButton")};
        QCOMPARE(unexcusedClicks(path, qml, controls).size(), faults);
    }

    // Whatever a right click or a long press does, the keyboard does too (the Menu key, Shift+F10).
    void everyPressHasAKey()
    {
        const QList<std::pair<QString, QByteArray>> files = qmltest::applicationQml();
        QVERIFY(files.size() > 100);
        QStringList faults;
        for (const auto &[path, text] : files)
            faults.append(pressesWithoutAKey(path.section(QStringLiteral("/qt/qml/Miravo/"), 1), QString::fromUtf8(text)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void pressKeyScan_data()
    {
        QTest::addColumn<QString>("qml");
        QTest::addColumn<int>("faults");
        QTest::newRow("press and hold") << "AbstractButton {\n    onPressAndHold: select()\n}" << 1;
        QTest::newRow("right button") << "Item {\n    MouseArea {\n        acceptedButtons: Qt.RightButton\n        onClicked: menu()\n    }\n}" << 1;
        QTest::newRow("every button") << "Item {\n    TapHandler { acceptedButtons: Qt.AllButtons; onTapped: menu() }\n}" << 1;
        QTest::newRow("a long press") << "Item {\n    TapHandler { onLongPressed: menu() }\n}" << 1;
        QTest::newRow("with its key") << "AbstractButton {\n    onPressAndHold: select()\n    ContextKey { onActivated: select() }\n}" << 0;
        QTest::newRow("the key around it") << "Item {\n    ContextKey {}\n    Item {\n        MouseArea {\n            acceptedButtons: Qt.RightButton\n            onClicked: menu()\n        }\n    }\n}" << 0;
        QTest::newRow("a key beside it only") << "Item {\n    Item { ContextKey {} }\n    Item { TapHandler { onLongPressed: menu() } }\n}" << 1;
        QTest::newRow("right button, acting on nothing") << "Item {\n    MouseArea { acceptedButtons: Qt.RightButton }\n}" << 0;
        QTest::newRow("left button") << "Item {\n    MouseArea { onClicked: open() }\n}" << 0;
        QTest::newRow("a row's own signal") << "ListView {\n    delegate: MusicTrackRow { onLongPressed: ask() }\n}" << 0;
        QTest::newRow("in a comment") << "Item {\n    // AbstractButton { onPressAndHold: select() }\n}" << 0;
    }
    void pressKeyScan()
    {
        QFETCH(QString, qml);
        QFETCH(int, faults);
        QCOMPARE(pressesWithoutAKey(QStringLiteral("features/works/widgets/WorkItem.qml"), qml).size(), faults);
    }

    // 我的: the header's two buttons and the eleven entries are Tab stops with a visible focus;
    // Enter opens an entry as Space does.
    void profileByKeyboard()
    {
        Router &router = m_harness.router();
        m_harness.go(QStringLiteral("/profile"));
        QQuickItem *content = nullptr;
        QTRY_VERIFY((content = qmltest::findItem(root(), QStringLiteral("profileContent"))) && content->isVisible()
                    && qmltest::findItem(content, QStringLiteral("entry_about"))
                    && qmltest::findItem(content, QStringLiteral("entry_about"))->isVisible());
        const QMultiHash<QString, QQuickItem *> reached = tabThrough(content, 80);
        QVERIFY2(!reached.contains(QStringLiteral("<no ring>")), "a stop shows no focus");
        QCOMPARE(reached.size(), 13);
        for (const char *name : {"profileQuota", "purchaseBanner", "entry_myWorks", "entry_myDrafts",
                                 "entry_customerService", "entry_help", "entry_orderRecord", "entry_feedback",
                                 "entry_goodReview", "entry_clearCache", "entry_about", "entry_settings", "entry_logout"})
            QVERIFY2(reached.contains(QLatin1String(name)), name);

        reached.value(QStringLiteral("entry_about"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        QTRY_COMPARE(router.location(), QStringLiteral("/about"));
        router.pop();
        QCoreApplication::processEvents();
    }

    // 首页 by Tab alone: the search bar, the customer-service tab, the banner in view, the fourteen categories over
    // the pager's two pages, then card after card with its actions (the seventh card has no
    // recording: its preview button is disabled and no stop). Each stop is on screen, scrolled
    // out from under the search bar, with its focus ring; Backtab walks the same way back.
    void homeByKeyboard()
    {
        QQuickItem *list = openHome();
        QVERIFY(list);
        QList<Stop> stops = {{QStringLiteral("homeSearchBar"), {}}, {QStringLiteral("homeCustomerService"), {}},
                             {QStringLiteral("homeBanners"), {}}};
        for (int i = 0; i < 14; ++i)
            stops.append({QStringLiteral("homeCategory"), {}});
        constexpr int cards = 9; // more than the window shows at once
        for (int i = 0; i < cards; ++i) {
            const QString id = QStringLiteral("t%1").arg(i + 1);
            stops.append({QStringLiteral("templateSend"), id});
            stops.append({QStringLiteral("templateDownload"), id});
            stops.append({QStringLiteral("templateMake"), id});
            if (i != 6)
                stops.append({QStringLiteral("musicPlayButton"), id});
            stops.append({QStringLiteral("templateExpand"), id});
        }

        // Into the page from the control before it (the window's tab bar).
        QQuickItem *page = pageOf(list);
        QQuickItem *before = qmltest::findItem(page, QStringLiteral("homeSearchBar"))->nextItemInFocusChain(false);
        QVERIFY(before && !isInside(before, page));
        before->forceActiveFocus(Qt::TabFocusReason);
        QList<QQuickItem *> walked;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QQuickItem *at = press(Qt::Key_Tab);
            // A category on the next page comes in as the pager turns.
            QTRY_VERIFY2(shows(at, stops.at(i), list), qPrintable(QStringLiteral("stop %1: %2").arg(i).arg(describe(at, list))));
            const QString lost = arrowsKeepTheFocus(at);
            QVERIFY2(lost.isEmpty(), qPrintable(lost));
            QTRY_VERIFY(shows(at, stops.at(i), list));
            walked.append(at);
            QTRY_VERIFY(voicesKnown(list)); // a card Tab reached asks for its voice; 下载 waits for it
        }
        QCOMPARE(QSet<QQuickItem *>(walked.cbegin(), walked.cend()).size(), walked.size());
        for (qsizetype i = stops.size() - 2; i >= 0; --i) {
            QQuickItem *at = press(Qt::Key_Backtab);
            QTRY_VERIFY2(shows(at, stops.at(i), list), qPrintable(QStringLiteral("back to stop %1: %2").arg(i).arg(describe(at, list))));
        }
    }

    // The banners are a Tab stop with a ring; the arrows turn to the next and the previous
    // banner, the ring staying (and the banners stay meanwhile); Enter and Space open the banner
    // in view as a click does (the second one opens 模板).
    void homeBannersByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void homeBannersByKeyboard()
    {
        QFETCH(int, key);
        QQuickItem *list = openHome();
        QVERIFY(list);
        // From the top of the page: back from an earlier row the keyboard is on the banners.
        qmltest::findItem(pageOf(list), QStringLiteral("homeSearchBar"))->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem *banners = tabTo(pageOf(list), QStringLiteral("homeBanners"));
        QVERIFY(banners);
        QVERIFY(showsFocusRing(banners));
        banners->setProperty("currentIndex", 0);
        for (const auto &[arrow, index] : {std::pair{Qt::Key_Right, 1}, std::pair{Qt::Key_Right, 2},
                                           std::pair{Qt::Key_Right, 0}, std::pair{Qt::Key_Left, 2},
                                           std::pair{Qt::Key_Left, 1}}) {
            QCOMPARE(press(arrow), banners);
            QCOMPARE(banners->property("currentIndex").toInt(), index);
            QVERIFY(showsFocusRing(banners));
        }
        QTest::keyClick(m_harness.window, Qt::Key(key));
        QTRY_COMPARE(m_harness.router().location(), QStringLiteral("/templates"));
        backHome();
    }

    // The arrow keys on a card scroll the list a line, under the focus: the control keeps it,
    // with its ring. (The fourth card: the list is scrolled away from its top, so no key is cut
    // short at an end.)
    void homeArrowsScrollUnderTheFocus()
    {
        QQuickItem *list = openHome();
        QVERIFY(list);
        const QMetaObject *view = list->metaObject();
        const int beginning = view->enumerator(view->indexOfEnumerator("PositionMode")).keyToValue("Beginning");
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 3), Q_ARG(int, beginning)));
        QQuickItem *make = nullptr;
        for (QQuickItem *card : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (templateOf(card) == QLatin1String("t4"))
                make = qmltest::findItem(card, QStringLiteral("templateMake"));
        }
        QVERIFY(make);
        make->forceActiveFocus(Qt::TabFocusReason);
        for (const auto &[key, by] : {std::pair{Qt::Key_Down, 40.0}, std::pair{Qt::Key_Up, -40.0}}) {
            const qreal y = list->property("contentY").toReal();
            QTest::keyClick(m_harness.window, key);
            QCOMPARE(m_harness.window->activeFocusItem(), make);
            QVERIFY(showsFocusRing(make));
            QCOMPARE(list->property("contentY").toReal(), y + by);
        }
    }

    // Enter, the keypad's Enter and Space each open what a click on the stop opens.
    void homeActivatesByKeyboard_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opens");
        const QList<std::pair<const char *, const char *>> stops = {
            {"homeSearchBar", "/template-search"}, {"homeCategory", "/templates"}, {"templateMake", "/dubbing"}};
        for (const auto &[stop, opens] : stops) {
            QTest::addRow("%s, Return", stop) << QString::fromLatin1(stop) << int(Qt::Key_Return) << QString::fromLatin1(opens);
            QTest::addRow("%s, Enter", stop) << QString::fromLatin1(stop) << int(Qt::Key_Enter) << QString::fromLatin1(opens);
            QTest::addRow("%s, Space", stop) << QString::fromLatin1(stop) << int(Qt::Key_Space) << QString::fromLatin1(opens);
        }
    }
    void homeActivatesByKeyboard()
    {
        QFETCH(QString, stop);
        QFETCH(int, key);
        QFETCH(QString, opens);
        QQuickItem *list = openHome();
        QVERIFY(list);
        QQuickItem *control = qmltest::findItem(pageOf(list), stop);
        QVERIFY(control);
        Router &router = m_harness.router();
        control->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(showsFocusRing(control));
        QTest::keyClick(m_harness.window, Qt::Key(key));
        QTRY_COMPARE(router.location(), opens);
        // Back on the home, the keyboard is where it was, with the ring.
        m_harness.releaseEditors();
        router.pop();
        QTRY_COMPARE(router.location(), QStringLiteral("/home"));
        QTRY_COMPARE(m_harness.window->activeFocusItem(), control);
        QVERIFY(showsFocusRing(control));
    }

    // The pickers: Tab reaches their tabs, a row and, next, the row's preview button, each with a
    // visible focus; Space on a row chooses it as a click does (the page answers with it).
    void pickerByKeyboard_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("music") << "musicPicker" << "musicTrackRow"
                               << QStringList{"segment0", "segment1", "categoryTab", "musicTrackRow", "musicPlayButton",
                                              "removeMusic"};
        QTest::newRow("speaker") << "speakerPicker" << "speakerItem"
                                 << QStringList{"speakerCategoryChip", "speakerItem", "musicPlayButton"};
    }
    void pickerByKeyboard()
    {
        QFETCH(QString, route);
        QFETCH(QString, row);
        QFETCH(QStringList, stops);
        Router &router = m_harness.router();
        m_harness.go(QStringLiteral("/home"));
        QCoro::Task<QVariant> answer = router.pushNamed(route);
        QCoreApplication::processEvents();
        QPointer<QQuickItem> page = m_harness.currentRootPage();
        QVERIFY(page);
        QTRY_VERIFY(qmltest::findItem(page, row) && qmltest::findItem(page, row)->isVisible());
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());

        // The whole list: Tab scrolls the rows in and the list loads its next pages.
        const QMultiHash<QString, QQuickItem *> reached = tabThrough(page, 300);
        QVERIFY2(!reached.contains(QStringLiteral("<no ring>")), "a stop shows no focus");
        for (const QString &stop : stops)
            QVERIFY2(reached.contains(stop), qPrintable(stop));

        // The preview is the stop right after its row.
        QQuickItem *chosen = tabTo(page, row);
        QVERIFY(chosen);
        QVERIFY(showsFocusRing(chosen));
        QTest::keyClick(m_harness.window, Qt::Key_Tab);
        QQuickItem *preview = focusedControl(m_harness.window);
        QVERIFY(preview);
        QCOMPARE(preview->objectName(), QStringLiteral("musicPlayButton"));
        QVERIFY(isInside(preview, chosen));
        QVERIFY(showsFocusRing(preview));
        QTest::keyClick(m_harness.window, Qt::Key_Backtab);
        QCOMPARE(focusedControl(m_harness.window), chosen);

        const QString name = chosen->property(route == QLatin1String("musicPicker") ? "trackName" : "speakerName").toString();
        QVERIFY(!name.isEmpty());
        QTest::keyClick(m_harness.window, Qt::Key_Space);
        QTRY_VERIFY(answer.isReady());
        QCOMPARE(chosenName(QCoro::waitFor(answer)), name);
        QTRY_VERIFY(!page);
        backHome();
    }

    // Every other control a click works: Tab reaches it with a visible focus and Space does
    // what the click does.
    void controlByKeyboard_data()
    {
        QTest::addColumn<QString>("control");
        QStringList names = keyStops().keys();
        names.sort();
        for (const QString &name : std::as_const(names))
            QTest::newRow(qPrintable(name)) << name;
    }
    void controlByKeyboard()
    {
        QFETCH(QString, control);
        const KeyStop stop = keyStops().value(control);
        backHome();
        QQuickItem *area = stop.open(m_harness);
        QVERIFY(area);
        QTRY_VERIFY(qmltest::findItem(area, stop.stop) && qmltest::findItem(area, stop.stop)->isVisible());
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QTRY_VERIFY(isOnScreen(qmltest::findItem(area, stop.stop))); // a dialog has come in

        QQuickItem *reached = tabTo(area, stop.stop, stop.wanted);
        QVERIFY2(reached, "Tab never reaches it");
        QVERIFY(showsFocusRing(reached));
        QVERIFY(isOnScreen(reached));
        if (stop.before)
            stop.before(m_harness);
        QTest::keyClick(m_harness.window, Qt::Key_Space);
        QTRY_VERIFY(stop.done(m_harness, reached));
        backHome();
    }

    // A page walked by Tab alone: every stop on it shows its whole ring where the window shows
    // it (a tab the bar scrolls in, a column the benefits row scrolls in), none goes without a
    // visible focus, and each of these stops is reached as often as listed.
    void pageByKeyboard_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("ready");
        QTest::addColumn<QStringList>("stops");
        QStringList templates{"templateBack", "templateSearchEntry"};
        for (int i = 0; i < 14; ++i)
            templates.append(QStringLiteral("templateTab"));
        QTest::newRow("templates") << "templates" << "templateListView" << templates;
        QStringList purchase;
        for (const char *stop : {"packageCard", "benefitColumn"}) {
            for (int i = 0; i < 4; ++i)
                purchase.append(QLatin1String(stop));
        }
        purchase << "agreementLink" << "payButton";
        QTest::newRow("purchase") << "purchasePackage" << "payButton" << purchase;
        QTest::newRow("feedback") << "feedback" << "feedbackSubmit" << QStringList{"appBarBack", "feedbackSubmit"};
    }
    void pageByKeyboard()
    {
        QFETCH(QString, route);
        QFETCH(QString, ready);
        QFETCH(QStringList, stops);
        backHome();
        QQuickItem *page = keyStopPush(m_harness, route);
        QVERIFY(page);
        QTRY_VERIFY(qmltest::findItem(page, ready) && qmltest::findItem(page, ready)->isVisible());
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        const QMultiHash<QString, QQuickItem *> reached = tabThrough(page, 60);
        QVERIFY2(!reached.contains(QStringLiteral("<no ring>")), "a stop shows no focus");
        for (const QString &stop : std::as_const(stops))
            QVERIFY2(reached.count(stop) == stops.count(stop), qPrintable(QStringLiteral("%1: %2").arg(stop).arg(reached.count(stop))));
        backHome();
    }

    // On 模板's tab bar the arrows move to the next and the previous tab: it shows its page and
    // the ring goes with it, so Tab goes on from there.
    void templateTabsByArrows()
    {
        backHome();
        QQuickItem *page = keyStopPush(m_harness, QStringLiteral("templates"));
        QVERIFY(page);
        QTRY_VERIFY(qmltest::findItem(page, QStringLiteral("templateListView"))
                    && qmltest::findItem(page, QStringLiteral("templateListView"))->isVisible());
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QQuickItem *first = tabTo(page, QStringLiteral("templateTab"));
        QVERIFY(first);
        QVERIFY(first->property("checked").toBool());
        QQuickItem *bar = qmltest::findItem(page, QStringLiteral("templateTabs"));
        QVERIFY(bar);
        QCOMPARE(bar->property("currentIndex").toInt(), 0);
        for (const auto &[key, index] : {std::pair{Qt::Key_Right, 1}, std::pair{Qt::Key_Right, 2},
                                         std::pair{Qt::Key_Left, 1}}) {
            QQuickItem *reached = press(key);
            QTRY_COMPARE(bar->property("currentIndex").toInt(), index);
            QVERIFY(reached);
            QCOMPARE(reached->objectName(), QStringLiteral("templateTab"));
            QVERIFY(reached->property("checked").toBool());
            QVERIFY2(showsFocusRing(reached), qPrintable(QStringLiteral("tab %1").arg(index)));
            QVERIFY(isOnScreen(reached));
        }
        // Tab goes on to the tab after the one shown.
        QQuickItem *next = press(Qt::Key_Tab);
        QVERIFY(next && next->objectName() == QStringLiteral("templateTab"));
        QVERIFY(!next->property("checked").toBool());
        QVERIFY(showsFocusRing(next));
        backHome();
    }

    // 意见反馈: the keys go to the text as the page opens; Tab moves on from it to 提交 and Backtab
    // comes back, neither typing a tab; the hint shows whole, wrapped over lines.
    void feedbackTextByKeyboard()
    {
        backHome();
        QQuickItem *page = keyStopPush(m_harness, QStringLiteral("feedback"));
        QVERIFY(page);
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        const QString hintText = QStringLiteral("您可以在此处填写您的意见或建议，我们会尽快做出反馈，同时您也可以直接加客服微信，"
                                                "我们会尽力做到秒回您的问题，并为您提供一对一的服务");
        QQuickItem *hint = qmltest::findText(page, hintText);
        QVERIFY(hint);
        QVERIFY(!hint->property("truncated").toBool());
        QVERIFY(hint->property("lineCount").toInt() > 1);

        QQuickItem *text = qmltest::findItem(page, QStringLiteral("feedbackText"));
        QVERIFY(text);
        QTRY_VERIFY(text->hasActiveFocus());
        for (const char key : {'g', 'o', 'o', 'd'})
            QTest::keyClick(m_harness.window, key);
        QCOMPARE(text->property("text").toString(), QStringLiteral("good"));
        QQuickItem *submit = press(Qt::Key_Tab);
        QVERIFY(submit);
        QCOMPARE(submit->objectName(), QStringLiteral("feedbackSubmit"));
        QVERIFY(showsFocusRing(submit));
        press(Qt::Key_Backtab);
        QVERIFY(text->hasActiveFocus());
        QCOMPARE(text->property("text").toString(), QStringLiteral("good"));
        backHome();
    }

    // The ways of a right click, by the mouse or the keyboard, on `control`.
    void contextGesture(const QString &way, QQuickItem *control, QPointF at)
    {
        if (way == QLatin1String("right click")) {
            QTest::mouseClick(m_harness.window, Qt::RightButton, {}, control->mapToScene(at).toPoint());
            return;
        }
        control->forceActiveFocus(Qt::TabFocusReason);
        if (way == QLatin1String("Menu key"))
            QTest::keyClick(m_harness.window, Qt::Key_Menu);
        else if (way == QLatin1String("Shift+F10"))
            QTest::keyClick(m_harness.window, Qt::Key_F10, Qt::ShiftModifier);
        else
            QTest::keyClick(m_harness.window, Qt::Key_Delete);
    }

    // A right click on one of the user's tracks asks to delete it, as a long press does, and so do
    // the Menu key, Shift+F10 and Delete on it; none chooses the track.
    void rightClickOnAnUploadAsksToDelete_data()
    {
        QTest::addColumn<QString>("way");
        for (const char *way : {"right click", "Menu key", "Shift+F10", "Delete"})
            QTest::newRow(way) << way;
    }
    void rightClickOnAnUploadAsksToDelete()
    {
        QFETCH(QString, way);
        backHome();
        QCoro::Task<QVariant> answer = m_harness.router().pushNamed(QStringLiteral("musicPicker"));
        QCoreApplication::processEvents();
        QPointer<QQuickItem> page = m_harness.currentRootPage();
        QVERIFY(page);
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        qmltest::click(qmltest::findItem(page, QStringLiteral("segment1")));
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = qmltest::findItem(page, QStringLiteral("userMusicList")))
                    && qmltest::findItem(list, QStringLiteral("musicTrackRow")));
        QQuickItem *row = qmltest::findItem(list, QStringLiteral("musicTrackRow"));
        QTRY_VERIFY(isOnScreen(row)); // the tab has slid in
        auto *dialogs = m_harness.window->findChild<DialogHostState *>();
        QVERIFY(dialogs);
        QCOMPARE(dialogs->rowCount(), 0);
        contextGesture(way, row, QPointF(40, row->height() / 2));
        QTRY_COMPARE(dialogs->rowCount(), 1);
        QVERIFY(qmltest::showsText(root(), QStringLiteral("是否删除开业音乐")));
        QVERIFY(page);
        QVERIFY(!answer.isReady());
        backHome();
    }

    // A right click on a draft starts the select mode with that draft chosen, as a long press,
    // and so do the Menu key and Shift+F10 on it.
    void rightClickOnADraftSelectsIt_data()
    {
        QTest::addColumn<QString>("way");
        for (const char *way : {"right click", "Menu key", "Shift+F10"})
            QTest::newRow(way) << way;
    }
    void rightClickOnADraftSelectsIt()
    {
        QFETCH(QString, way);
        Router &router = m_harness.router();
        m_harness.go(QStringLiteral("/home"));
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("myDrafts"));
        QCoreApplication::processEvents();
        QPointer<QQuickItem> page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *drafts = page->findChild<MyDraftsPageState *>();
        QVERIFY(drafts);
        QQuickItem *text = nullptr;
        QTRY_VERIFY((text = qmltest::findItem(page, QStringLiteral("workText"))) && text->isVisible());
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool()); // slid in: the click lands on the card
        QQuickItem *card = text;
        while (card && !card->property("selectMode").isValid())
            card = card->parentItem();
        QVERIFY(card);
        const QPointF corner(card->width() - 12, 12);
        contextGesture(way, card, corner);
        QTRY_VERIFY(drafts->selectMode());
        QCOMPARE(drafts->selectedCount(), 1);
        QTRY_VERIFY(card->property("selected").toBool());
        // Another is no click of the card: the selection stays.
        contextGesture(way, card, corner);
        QCoreApplication::processEvents();
        QVERIFY(drafts->selectMode());
        QCOMPARE(drafts->selectedCount(), 1);

        drafts->cancelSelect();
        router.pop();
        QCoreApplication::processEvents();
    }

    // 配音作品 by the keyboard alone: the Menu key on a card starts select mode with it, Space on
    // another chooses it too, and Delete asks about both and, confirmed with Return, deletes them:
    // the two works whose cards the keyboard reached and showed with their rings.
    void worksSelectedAndDeletedByKeyboard()
    {
        backHome();
        Router &router = m_harness.router();
        [[maybe_unused]] auto shown = router.pushNamed(QStringLiteral("myWorks"));
        QCoreApplication::processEvents();
        QPointer<QQuickItem> page = m_harness.currentRootPage();
        QVERIFY(page);
        auto *works = page->findChild<MyWorksPageState *>();
        QVERIFY(works);
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = qmltest::findItem(page, QStringLiteral("workList"))) && list->isVisible()
                    && qmltest::findItem(list, QStringLiteral("workCard")));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        const int listed = works->worksModel()->rowCount();
        // The work of the card the keyboard reached, once its ring shows it to the user.
        const auto shownWork = [](QQuickItem *card) {
            if (!card || !QTest::qWaitFor([&] { return showsFocusRing(card); }))
                return QString();
            for (QQuickItem *up = card; up; up = up->parentItem()) {
                if (const QVariant id = up->property("workId"); id.isValid())
                    return id.toString();
            }
            return QString();
        };

        QPointer<QQuickItem> first = tabTo(list, QStringLiteral("workCard"));
        QStringList chosen{shownWork(first)};
        QVERIFY(!chosen.constLast().isEmpty());
        QTest::keyClick(m_harness.window, Qt::Key_Menu);
        QTRY_VERIFY(works->selectMode());
        QQuickItem *second = tabTo(list, QStringLiteral("workCard"), [first](QQuickItem *card) { return card != first; });
        chosen.append(shownWork(second));
        QVERIFY(!chosen.constLast().isEmpty());
        QVERIFY(chosen.constFirst() != chosen.constLast());
        chosen.sort();
        QTest::keyClick(m_harness.window, Qt::Key_Space);
        QTRY_COMPARE(works->selectedCount(), 2);

        auto *dialogs = m_harness.window->findChild<DialogHostState *>();
        const qsizetype asked = m_harness.service.requests().size();
        QTest::keyClick(m_harness.window, Qt::Key_Delete);
        QTRY_COMPARE(dialogs->rowCount(), 1);
        QVERIFY(qmltest::showsText(root(), QStringLiteral("是否要删除2条作品？\n删除后将无法恢复")));
        QTest::keyClick(m_harness.window, Qt::Key_Return);
        QTRY_COMPARE(works->worksModel()->rowCount(), listed - 2);
        QStringList deleted;
        for (const FakeRequest &request : m_harness.service.requests().mid(asked)) {
            if (request.method == "DELETE")
                deleted.append(request.path.section(u'/', -1));
        }
        deleted.sort();
        QCOMPARE(deleted, chosen);
        QTRY_COMPARE(dialogs->rowCount(), 0);
        router.pop();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestPageKeyboard)
#include "test_page_keyboard.moc"
