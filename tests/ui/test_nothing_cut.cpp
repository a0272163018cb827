#include "features/auth/providers/auth_notifier.h"
#include "shared/core/router.h"
#include "shared/popup/popup_dialog.h"
#include "shared/popup/popup_info.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/widgets/dialog_host_state.h"
#include "support/app_fixture.h"
#include "ui/root_view_harness.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

// Nothing the user sees is cut by a frame that clips: over every page and dialog, in both themes,
// in the window's own size and maximised, no control (with the focus ring it shows when the
// keyboard reaches it) runs under the edge of a clipping item or of the window, and as Tab walks
// the page, the ring of each control it reaches shows whole. A list that scrolls may carry its
// rows under its edge: the keyboard scrolls the row it reaches into view.
namespace cutcheck {

// What rounding leaves over: less than a tenth of a pixel.
constexpr qreal kSlack = 0.1;

QRectF sceneRectOf(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Where `item` and what it holds draw, in the scene; what a clipping item holds stops at its edge.
// A rectangle without a colour or a border draws nothing.
QRectF drawnRect(const QQuickItem *item)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return {};
    QRectF drawn;
    const bool empty = item->inherits("QQuickRectangle") && item->property("color").value<QColor>().alpha() == 0
                       && item->property("border").value<QObject *>()->property("width").toReal() <= 0;
    if ((item->flags() & QQuickItem::ItemHasContents) && !empty && item->width() > 0 && item->height() > 0)
        drawn = sceneRectOf(item);
    for (const QQuickItem *child : item->childItems())
        drawn |= drawnRect(child);
    return item->clip() ? drawn & sceneRectOf(item) : drawn;
}

// The control's own focus ring (not one of a control inside it), shown or not.
QQuickItem *ringOf(QQuickItem *control)
{
    QList<QQuickItem *> items{control};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        if (item->objectName() == QLatin1String("focusRing") && item->property("control").value<QQuickItem *>() == control)
            return item;
        items.append(item->childItems());
    }
    return nullptr;
}

// A frame whose content moves under its edges along each side `drawn` runs past: a list or a
// page that scrolls that way, a carousel's wheel.
bool scrollsPast(const QQuickItem *frame, const QRectF &drawn, const QRectF &edges)
{
    if (frame->inherits("QQuickPathView"))
        return true;
    if (!frame->inherits("QQuickFlickable"))
        return false;
    const bool down = frame->property("contentHeight").toReal() + frame->property("topMargin").toReal()
                          + frame->property("bottomMargin").toReal() > frame->height() + 0.5;
    const bool across = frame->property("contentWidth").toReal() + frame->property("leftMargin").toReal()
                            + frame->property("rightMargin").toReal() > frame->width() + 0.5;
    const bool pastTopOrBottom = drawn.top() < edges.top() - kSlack || drawn.bottom() > edges.bottom() + kSlack;
    const bool pastSides = drawn.left() < edges.left() - kSlack || drawn.right() > edges.right() + kSlack;
    return (!pastTopOrBottom || down) && (!pastSides || across);
}

QString nameOf(const QQuickItem *item)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName());
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("x %1..%2, y %3..%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom());
}

// What cuts `drawn` (the scene rectangle of something inside `item`): a clipping item above it or
// the window, described; empty when it shows whole, or when the frame shows nothing of `shown`
// (the item without the ring it may draw outside itself: a row scrolled away, the pager's next
// page). `scrolling` lets a list or a page that scrolls carry it under the frame's edge.
QString cutOf(const QQuickItem *item, const QRectF &drawn, const QRectF &shown, bool scrolling)
{
    if (drawn.isEmpty())
        return {};
    const auto scrolledUnder = [&](const QQuickItem *frame, const QRectF &edges) {
        for (const QQuickItem *up = item->parentItem(); scrolling && up; up = up->parentItem()) {
            if (scrollsPast(up, drawn, edges))
                return true;
            if (up == frame)
                break;
        }
        return false;
    };
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->clip())
            continue;
        const QRectF edges = sceneRectOf(up);
        if (!edges.intersects(shown))
            return {};
        if (edges.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(drawn) || scrolledUnder(up, edges))
            continue;
        return QStringLiteral("%1 (%2) cut by %3 (%4)").arg(nameOf(item), rectText(drawn), nameOf(up), rectText(edges));
    }
    const QRectF window(QPointF(0, 0), item->window()->size());
    if (!window.intersects(shown) || window.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(drawn) || scrolledUnder(nullptr, window))
        return {};
    return QStringLiteral("%1 (%2) cut by the window (%3)").arg(nameOf(item), rectText(drawn), rectText(window));
}

bool isCheckedControl(const QQuickItem *item)
{
    if (item->inherits("QQuickTextField") || item->inherits("QQuickTextArea"))
        return true;
    // Frames of a page (panes, stacks, tab bars, scroll views) hold controls; they are none.
    return item->inherits("QQuickControl") && !item->inherits("QQuickPane") && !item->inherits("QQuickContainer")
           && !item->inherits("QQuickStackView") && !item->inherits("QQuickScrollView");
}

// Every shown control under `item` that a frame cuts, with the ring it shows under the keyboard.
void collectCuts(QQuickItem *item, QStringList &cuts)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (isCheckedControl(item)) {
        const QRectF shown = drawnRect(item);
        QRectF drawn = shown;
        if (QQuickItem *ring = ringOf(item))
            drawn |= sceneRectOf(ring);
        if (const QString cut = cutOf(item, drawn, shown, true); !cut.isEmpty())
            cuts.append(cut);
    }
    for (QQuickItem *child : item->childItems())
        collectCuts(child, cuts);
}

// The ring of the control that holds the keyboard's focus, as the window shows it: empty when it
// shows whole (or the control draws none: a text field shows its focus by its border).
QString ringCut(QQuickWindow *window)
{
    QQuickItem *control = window->activeFocusItem();
    while (control && !control->inherits("QQuickControl"))
        control = control->parentItem();
    QQuickItem *ring = control ? ringOf(control) : nullptr;
    if (!ring || !ring->isVisible())
        return {};
    const QRectF drawn = sceneRectOf(ring);
    const QString cut = cutOf(ring, drawn, drawn, false);
    // A ring that shows nowhere is cut whole.
    if (cut.isEmpty() && !QRectF(QPointF(0, 0), window->size()).contains(drawn))
        return QStringLiteral("the ring of %1 is outside the window").arg(nameOf(control));
    for (const QQuickItem *up = ring->parentItem(); cut.isEmpty() && up; up = up->parentItem()) {
        if (up->clip() && !sceneRectOf(up).intersects(drawn))
            return QStringLiteral("the ring of %1 is hidden by %2").arg(nameOf(control), nameOf(up));
    }
    return cut.isEmpty() ? QString() : QStringLiteral("ring of %1: %2").arg(nameOf(control), cut);
}

// Nothing on the way: no page sliding, no picture or loader loading, no list moving.
bool atRest(const QQuickItem *item)
{
    constexpr int loadingStatus = 2; // Image.Loading and Loader.Loading
    if (item->inherits("QQuickStackView") && item->property("busy").toBool())
        return false;
    if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader")) && item->isVisible()
        && item->property("status").toInt() == loadingStatus)
        return false;
    if (item->inherits("QQuickFlickable") && item->property("moving").toBool())
        return false;
    const QList<QQuickItem *> children = item->childItems();
    return std::all_of(children.cbegin(), children.cend(), [](const QQuickItem *child) { return atRest(child); });
}

// Where every list and carousel of the scene stands: a list turning a page moves without
// "moving" set.
QList<qreal> scrollPlaces(const QQuickItem *item)
{
    QList<qreal> places;
    if (!item->isVisible())
        return places;
    if (item->inherits("QQuickFlickable"))
        places << item->property("contentX").toReal() << item->property("contentY").toReal();
    if (item->inherits("QQuickPathView"))
        places << item->property("offset").toReal();
    for (const QQuickItem *child : item->childItems())
        places << scrollPlaces(child);
    return places;
}

} // namespace cutcheck

class TestNothingCut : public QObject {
    Q_OBJECT

    RootViewHarness m_harness;
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    // The loading dialog of its row, held open until the row ends.
    LoadingDialogHandle m_loading;

    QQuickItem *root() const { return m_harness.window->contentItem(); }

    QmlDialogService &dialogs() const
    {
        return static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
    }

    // The window still: no request out, nothing on its way, no list scrolled for a tenth of a second.
    bool settle()
    {
        QList<qreal> places;
        QElapsedTimer still;
        return QTest::qWaitFor([&] {
            QList<qreal> now = cutcheck::scrollPlaces(root());
            if (apiRequestOut(*m_harness.container) || !cutcheck::atRest(root()) || now != places || !still.isValid()) {
                places = std::move(now);
                still.start();
                return false;
            }
            return still.elapsed() >= 100;
        }, 15000);
    }

    // Opens `place`: a route by its name, or a dialog ("dialog:…") over home.
    void open(const QString &place)
    {
        Router &router = m_harness.router();
        QmlDialogService &service = dialogs();
        const auto popup = [&](const QString &button) {
            PopupInfo info;
            info.name = QStringLiteral("cut-popup");
            info.imageUrl = m_harness.service.url(QStringLiteral("/static/images/popup-home.png")).toString();
            info.buttonText = button;
            info.action = QStringLiteral("jump_page@/help");
            [[maybe_unused]] auto shown = PopupDialog::showPopup(service, info);
        };
        const auto update = [&](bool forced) {
            UpgradeInfo info;
            info.hasUpdate = true;
            info.forceUpdate = forced;
            info.latestVersion = QStringLiteral("2.0.0");
            info.description = QStringLiteral("1. 修复已知问题\n2. 优化配音速度");
            [[maybe_unused]] auto shown = UpdateDialog::show(service, info);
        };
        if (place == QLatin1String("dialog:popup")) {
            popup(QStringLiteral("查看活动"));
        } else if (place == QLatin1String("dialog:popup without button")) {
            popup({});
        } else if (place == QLatin1String("dialog:update")) {
            update(false);
        } else if (place == QLatin1String("dialog:forced update")) {
            update(true);
        } else if (place == QLatin1String("dialog:confirm")) {
            ConfirmDialogArgs args;
            args.title = QStringLiteral("注销账号");
            args.content = QStringLiteral("注销账号需由客服核实后办理，办理后将无法使用此账号登录。");
            args.confirmText = QStringLiteral("确认");
            args.secondaryText = QStringLiteral("取消");
            [[maybe_unused]] auto shown = service.showConfirm(args);
        } else if (place == QLatin1String("dialog:user terms")) {
            [[maybe_unused]] auto shown = service.showUserTerms();
        } else if (place == QLatin1String("dialog:work name")) {
            [[maybe_unused]] auto shown = service.showInput(QStringLiteral("开业大吉"));
        } else if (place == QLatin1String("dialog:download hint")) {
            [[maybe_unused]] auto shown = service.showDownloadHint();
        } else if (place == QLatin1String("dialog:loading")) {
            m_loading = service.showLoading(QStringLiteral("正在合成"));
        } else if (place.startsWith(QLatin1String("dialog:"))) {
            const QHash<QString, std::pair<const char *, QVariantMap>> blurDialogs = {
                {QStringLiteral("dialog:agreement"), {"features/auth/pages/AgreementDialog.qml", {}}},
                {QStringLiteral("dialog:remark"), {"features/device/dialogs/RemarkDialog.qml", {{"remark", QStringLiteral("店门口")}}}},
            };
            const auto [file, properties] = blurDialogs.value(place);
            [[maybe_unused]] auto shown = service.showBlurDialog(
                QUrl(QStringLiteral("qrc:/qt/qml/Miravo/") + QLatin1String(file)), properties);
        } else {
            for (const RouteDefinition &route : router.routes()) {
                if (route.name != place)
                    continue;
                if (route.tab >= 0) {
                    router.go(route.path);
                    return;
                }
                QVariant extra;
                if (place == QLatin1String("captcha") || place == QLatin1String("workPlayer"))
                    extra = QVariantMap{{QStringLiteral("id"), QStringLiteral("w1")}};
                else if (place == QLatin1String("textCorrection"))
                    extra = QStringLiteral("银行门口");
                else if (place == QLatin1String("deviceManage"))
                    extra = QVariantMap{{QStringLiteral("rcspService"), m_harness.sharedConnection()}};
                QMap<QString, QString> path;
                if (route.path.contains(u':'))
                    path.insert(QStringLiteral("name"), QStringLiteral("user_agreement"));
                [[maybe_unused]] auto shown = router.pushNamed(route.name, extra, path);
            }
        }
    }

    // Back to home with no dialog and no page over it.
    void leave()
    {
        m_loading.close();
        for (DialogRequest *request : dialogs().openRequests())
            request->dismiss();
        auto *host = m_harness.window->findChild<DialogHostState *>();
        QVERIFY(host);
        QTRY_COMPARE(host->rowCount(), 0);
        Router &router = m_harness.router();
        while (router.canPop())
            router.pop();
        router.go(QStringLiteral("/home"));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        m_harness.addSampleRoutes();
        QVERIFY(m_harness.start());
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        QVERIFY(m_harness.signIn());
        m_harness.router().go(QStringLiteral("/home"));
    }

    void cleanupTestCase() { m_recorder.reset(); }

    void cleanup()
    {
        leave();
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
    }

    // Each place in the window's own size and maximised, in both themes; Tab walks it once in each
    // size (in the light theme in the one, the dark in the other: the rings are the same).
    void nothingCut_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("walk");
        QStringList places{QStringLiteral("dialog:popup"), QStringLiteral("dialog:popup without button"),
                           QStringLiteral("dialog:update"), QStringLiteral("dialog:forced update"),
                           QStringLiteral("dialog:confirm"), QStringLiteral("dialog:user terms"),
                           QStringLiteral("dialog:agreement"), QStringLiteral("dialog:remark"),
                           QStringLiteral("dialog:work name"), QStringLiteral("dialog:download hint"),
                           QStringLiteral("dialog:loading")};
        for (const RouteDefinition &route : m_harness.router().routes()) {
            // The splash holds nothing to cut; the web page closes once the browser has its address.
            if (route.name != QLatin1String("splash") && route.name != QLatin1String("webView"))
                places.append(route.name);
        }
        const QSize own(420, 800);
        const QSize maximised(1920, 1040);
        for (const QString &place : std::as_const(places)) {
            for (const QSize &size : {own, maximised}) {
                for (const bool dark : {false, true}) {
                    QTest::addRow("%s, %dx%d, %s", qPrintable(place), size.width(), size.height(), dark ? "dark" : "light")
                        << place << size << dark << (dark == (size == maximised));
                }
            }
        }
    }
    void nothingCut()
    {
        QFETCH(QString, place);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QFETCH(bool, walk);
        m_harness.container->read(themeModeProvider).setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        if (m_harness.window->size() != size) {
            m_harness.window->resize(size);
            QTRY_COMPARE(root()->size(), QSizeF(size));
        }
        open(place);
        QVERIFY(settle());
        QStringList cuts;
        cutcheck::collectCuts(root(), cuts);
        QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(u'\n')));
        if (!walk)
            return;
        // From the window's first control Tab walks down and Backtab up from the last (a list's
        // foot first), each as far as 20 stops or round the chain.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            root()->forceActiveFocus();
            QList<QPointer<QQuickItem>> seen;
            for (int i = 0; i < 20; ++i) {
                QTest::keyClick(m_harness.window, key);
                QQuickItem *focused = m_harness.window->activeFocusItem();
                if (!focused || seen.contains(focused))
                    break;
                seen.append(focused);
                // A list scrolls, a pager turns to what the keyboard reached.
                QString cut;
                if (!QTest::qWaitFor([&] { return (cut = cutcheck::ringCut(m_harness.window)).isEmpty(); }, 2000))
                    QFAIL(qPrintable(QStringLiteral("%1 %2: %3").arg(key == Qt::Key_Tab ? "Tab" : "Backtab").arg(i + 1).arg(cut)));
            }
        }
    }
};

QTEST_MAIN(TestNothingCut)
#include "test_nothing_cut.moc"
