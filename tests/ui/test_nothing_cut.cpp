#include "features/auth/providers/auth_notifier.h"
#include "features/device/models/transfer_progress_values.h"
#include "shared/core/router.h"
#include "shared/features/share/export_dialog.h"
#include "shared/popup/popup_dialog.h"
#include "shared/popup/popup_info.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/upgrade/update_dialog.h"
#include "shared/widgets/dialog_host_state.h"
#include "support/app_fixture.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_order_routes.h"
#include "support/fake_profile_routes.h"
#include "ui/fast_animations.h"
#include "support/await_task.h"
#include "ui/root_view_harness.h"

#include <QAbstractAnimation>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <functional>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

// Nothing the user sees is cut by a frame that clips: over every page (its lists empty and filled)
// and every dialog the application has, in both themes, in the window's own size and maximised, no
// control (with the focus ring it shows when the keyboard reaches it) runs under the edge of a
// clipping item or of the window, or hides wholly behind it, and as Tab walks the page, the ring
// of each control it reaches shows whole. A list or a page that scrolls may carry its rows under
// its edge, as far as scrolling can bring them back: the keyboard scrolls the row it reaches into
// view.
//
// It runs in parts side by side (ctest gives each its MIRAVO_TEST_PART: a window size, a
// theme and the lists "empty" or "filled"); without one it runs every size and theme with filled lists.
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

// Along which axes scrolling `flickable` can bring `drawn` (in the scene) into its view: it scrolls
// that way and `drawn` lies within what its content spans (a part outside it, a row wider than a
// list that scrolls only down, never comes into view). A carousel's wheel brings every banner round.
struct Reach {
    bool down = false;
    bool across = false;
};
Reach scrollReach(const QQuickItem *flickable, const QRectF &drawn)
{
    if (flickable->inherits("QQuickPathView"))
        return {true, true};
    const auto *content = flickable->inherits("QQuickFlickable") ? flickable->property("contentItem").value<QQuickItem *>() : nullptr;
    if (!content)
        return {};
    const auto real = [flickable](const char *name) { return flickable->property(name).toReal(); };
    const QRectF inContent = content->mapRectFromScene(drawn);
    const QRectF span(real("originX") - real("leftMargin"), real("originY") - real("topMargin"),
                      real("contentWidth") + real("leftMargin") + real("rightMargin"),
                      real("contentHeight") + real("topMargin") + real("bottomMargin"));
    return {span.height() > flickable->height() + 0.5 && inContent.top() >= span.top() - kSlack
                && inContent.bottom() <= span.bottom() + kSlack,
            span.width() > flickable->width() + 0.5 && inContent.left() >= span.left() - kSlack
                && inContent.right() <= span.right() + kSlack};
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
// the window, described; empty when it shows whole. A part the frame hides, in part or wholly,
// passes only when `scrolling` and a list or a page between it and the frame (the frame itself
// included) can scroll it into view.
QString cutOf(const QQuickItem *item, const QRectF &drawn, bool scrolling)
{
    if (drawn.isEmpty())
        return {};
    // Each side it runs past needs a list or a page between it and the frame that scrolls that way.
    const auto scrolledUnder = [&](const QQuickItem *frame, const QRectF &edges) {
        bool down = drawn.top() >= edges.top() - kSlack && drawn.bottom() <= edges.bottom() + kSlack;
        bool across = drawn.left() >= edges.left() - kSlack && drawn.right() <= edges.right() + kSlack;
        for (const QQuickItem *up = item->parentItem(); scrolling && up; up = up->parentItem()) {
            const Reach reach = scrollReach(up, drawn);
            down = down || reach.down;
            across = across || reach.across;
            if (up == frame)
                break;
        }
        return scrolling && down && across;
    };
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->clip())
            continue;
        const QRectF edges = sceneRectOf(up);
        if (edges.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(drawn) || scrolledUnder(up, edges))
            continue;
        return QStringLiteral("%1 (%2) %3 by %4 (%5)")
            .arg(nameOf(item), rectText(drawn), edges.intersects(drawn) ? QStringLiteral("cut") : QStringLiteral("hidden"),
                 nameOf(up), rectText(edges));
    }
    const QRectF window(QPointF(0, 0), item->window()->size());
    if (window.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(drawn) || scrolledUnder(nullptr, window))
        return {};
    return QStringLiteral("%1 (%2) %3 by the window (%4)")
        .arg(nameOf(item), rectText(drawn), window.intersects(drawn) ? QStringLiteral("cut") : QStringLiteral("hidden"),
             rectText(window));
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
        QRectF drawn = drawnRect(item);
        if (QQuickItem *ring = ringOf(item); ring && !drawn.isEmpty())
            drawn |= sceneRectOf(ring);
        if (const QString cut = cutOf(item, drawn, true); !cut.isEmpty())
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
    const QString cut = cutOf(ring, sceneRectOf(ring), false);
    return cut.isEmpty() ? QString() : QStringLiteral("ring of %1: %2").arg(nameOf(control), cut);
}

// Lays out whatever waits for the next frame to be laid out.
void polish(QQuickItem *item)
{
    item->ensurePolished();
    for (QQuickItem *child : item->childItems())
        polish(child);
}

// Nothing on the way: no page sliding, no picture or loader loading, no list moving, no
// placeholder rows standing in for a list's first page (their request may not be out yet on a
// slow run).
bool atRest(const QQuickItem *item)
{
    constexpr int loadingStatus = 2; // Image.Loading and Loader.Loading
    if (item->inherits("QQuickStackView") && item->property("busy").toBool())
        return false;
    if (item->isVisible() && QByteArray(item->metaObject()->className()).contains("SkeletonList"))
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

// The application's dialogs, by file name, found as the routes are, from what the application
// has: every QML file whose root takes the dialog service's `DialogRequest` (but the layer that
// frames them all), and every file that holds a popup of its own (a menu, a drawer).
QStringList dialogFiles(const QList<std::pair<QString, QByteArray>> &files)
{
    static const QRegularExpression takesRequest(QStringLiteral(R"(^required\s+property\s+DialogRequest\b)"));
    static const QStringList popups{QStringLiteral("Popup"), QStringLiteral("Menu"), QStringLiteral("Drawer"),
                                    QStringLiteral("Dialog")};
    QStringList found;
    for (const auto &[path, text] : files) {
        const QString name = QFileInfo(path).baseName();
        int depth = 0;
        bool dialog = false;
        qmltest::walkQmlFrames(
            QString::fromUtf8(text),
            [&](const QString &type, int) {
                ++depth;
                dialog = dialog || popups.contains(type.section(u'.', -1));
            },
            [&] { --depth; },
            [&](QStringView rest, int) { dialog = dialog || (depth == 1 && takesRequest.match(rest).hasMatch()); });
        if (dialog && name != QLatin1String("DialogLayer"))
            found.append(name);
    }
    found.sort();
    return found;
}

// Which rows a run takes: MIRAVO_TEST_PART names a window size ("420x800"), a theme and
// the lists ("empty" or "filled"); what it leaves out runs in every size and theme, with filled lists.
struct CutPart {
    std::optional<QSize> size;
    std::optional<bool> dark;
    bool filled = true;

    static CutPart fromEnvironment()
    {
        CutPart part;
        static const QRegularExpression sizeWord(QStringLiteral(R"(^(\d+)x(\d+)$)"));
        for (const QString &word : qEnvironmentVariable("MIRAVO_TEST_PART").split(u' ', Qt::SkipEmptyParts)) {
            if (const QRegularExpressionMatch m = sizeWord.match(word); m.hasMatch())
                part.size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            else if (word == QLatin1String("light") || word == QLatin1String("dark"))
                part.dark = word == QLatin1String("dark");
            else if (word == QLatin1String("empty") || word == QLatin1String("filled"))
                part.filled = word == QLatin1String("filled");
        }
        return part;
    }
};

} // namespace cutcheck

class TestNothingCut : public QObject {
    Q_OBJECT

    FastAnimations m_animations{8};
    RootViewHarness m_harness;
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    const cutcheck::CutPart m_part = cutcheck::CutPart::fromEnvironment();
    // The loading dialog of its row, held open until the row ends; the upload's progress it shows.
    LoadingDialogHandle m_held;
    TransferProgressValues m_transfer;
    QTemporaryDir m_downloads;

    QQuickItem *root() const { return m_harness.window->contentItem(); }

    QmlDialogService &dialogs() const
    {
        return static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
    }

    static QString user() { return QStringLiteral("u13800138000"); }

    // The window still: no request out, nothing on its way, no list scrolled for a tenth of a second,
    // every layout done (a slow run can look before the next frame has laid out a row).
    bool settle()
    {
        QList<qreal> places;
        QElapsedTimer still;
        const auto moved = [&] {
            QList<qreal> now = cutcheck::scrollPlaces(root());
            if (apiRequestOut(*m_harness.container) || !cutcheck::atRest(root()) || now != places || !still.isValid()) {
                places = std::move(now);
                still.start();
                return true;
            }
            return false;
        };
        return QTest::qWaitFor([&] {
            if (moved() || still.elapsed() < 100)
                return false;
            // Still: what waits for the next frame is laid out now, and must move nothing.
            cutcheck::polish(root());
            return !moved();
        }, 15000);
    }

    // The page on top, once it has come.
    QQuickItem *pushed(const QString &route)
    {
        [[maybe_unused]] auto shown = m_harness.router().pushNamed(route);
        if (!QTest::qWaitFor([&] { return !m_harness.routerView()->property("busy").toBool(); }))
            return nullptr;
        return m_harness.currentRootPage();
    }

    // Every way the application opens a dialog, by its file: each variant by name.
    QMultiHash<QString, std::pair<QString, std::function<bool()>>> dialogOpeners()
    {
        QMultiHash<QString, std::pair<QString, std::function<bool()>>> openers;
        const auto add = [&](const char *file, const char *variant, std::function<bool()> open) {
            openers.insert(QLatin1String(file), {QLatin1String(variant), std::move(open)});
        };
        const auto popup = [this](const QString &button) {
            PopupInfo info;
            info.name = QStringLiteral("cut-popup");
            info.imageUrl = m_harness.service.url(QStringLiteral("/static/images/popup-home.png")).toString();
            info.buttonText = button;
            info.action = QStringLiteral("jump_page@/help");
            [[maybe_unused]] auto shown = PopupDialog::showPopup(dialogs(), info);
            return true;
        };
        const auto update = [this](bool forced) {
            UpgradeInfo info;
            info.hasUpdate = true;
            info.forceUpdate = forced;
            info.latestVersion = QStringLiteral("2.0.0");
            info.description = QStringLiteral("1. 修复已知问题\n2. 优化配音速度");
            [[maybe_unused]] auto shown = UpdateDialog::show(dialogs(), info);
            return true;
        };
        const auto blur = [this](const char *file, const QVariantMap &properties) {
            [[maybe_unused]] auto shown =
                dialogs().showBlurDialog(QUrl(QStringLiteral("qrc:/qt/qml/Miravo/") + QLatin1String(file)), properties);
            return true;
        };
        add("PopupDialog", "popup", [=] { return popup(QStringLiteral("查看活动")); });
        add("PopupDialog", "popup without button", [=] { return popup({}); });
        add("UpdateDialog", "update", [=] { return update(false); });
        add("UpdateDialog", "forced update", [=] { return update(true); });
        add("ConfirmDialog", "confirm", [this] {
            ConfirmDialogArgs args;
            args.title = QStringLiteral("注销账号");
            args.content = QStringLiteral("注销账号需由客服核实后办理，办理后将无法使用此账号登录。");
            args.confirmText = QStringLiteral("确认");
            args.secondaryText = QStringLiteral("取消");
            [[maybe_unused]] auto shown = dialogs().showConfirm(args);
            return true;
        });
        add("UserTermDialog", "user terms", [this] {
            [[maybe_unused]] auto shown = dialogs().showUserTerms();
            return true;
        });
        add("InputDialog", "work name", [this] {
            [[maybe_unused]] auto shown = dialogs().showInput(QStringLiteral("开业大吉"));
            return true;
        });
        add("DownloadHintDialog", "download hint", [this] {
            [[maybe_unused]] auto shown = dialogs().showDownloadHint();
            return true;
        });
        add("LoadingDialog", "loading", [this] {
            m_held = dialogs().showLoading(QStringLiteral("正在合成"));
            return true;
        });
        add("AgreementDialog", "agreement", [=] { return blur("features/auth/pages/AgreementDialog.qml", {}); });
        add("RemarkDialog", "remark",
            [=] { return blur("features/device/dialogs/RemarkDialog.qml", {{"remark", QStringLiteral("店门口")}}); });
        // A download that never ends: the dialog stays at its progress.
        add("ExportDialog", "download", [this] {
            const QString held = QStringLiteral("/static/audio/held.mp3");
            m_harness.service.hang(held);
            [[maybe_unused]] auto shown = ExportDialog::show(*m_harness.container, m_harness.service.url(held).toString(),
                                                             m_downloads.filePath(QStringLiteral("开业大吉.mp3")));
            return true;
        });
        add("TransferProgressDialog", "upload", [this] {
            m_transfer.setTitle(QStringLiteral("门店开业大吉欢迎光临本店今日全场八折优惠活动进行中欢迎选购"));
            m_transfer.setStatus(QStringLiteral("正在传输到音箱..."));
            m_transfer.setPercent(42);
            m_held = dialogs().showHeldBlurDialog(
                QUrl(QStringLiteral("qrc:/qt/qml/Miravo/features/device/dialogs/TransferProgressDialog.qml")),
                {{QStringLiteral("progress"), QVariant::fromValue(&m_transfer)}});
            return true;
        });
        // The text menu over 意见反馈's text, opened where the right button was pressed.
        add("TextContextMenu", "text menu", [this] {
            QQuickItem *page = pushed(QStringLiteral("feedback"));
            QQuickItem *text = page ? qmltest::findItem(page, QStringLiteral("feedbackText")) : nullptr;
            if (!text)
                return false;
            text->setProperty("text", QStringLiteral("希望增加更多配音员"));
            const QPointF at = text->mapToScene(QPointF(text->width() - 8, text->height() / 2));
            QTest::mouseClick(m_harness.window, Qt::RightButton, {}, at.toPoint());
            return true;
        });
        add("AudioSettingsDrawer", "audio settings", [this] {
            QQuickItem *page = pushed(QStringLiteral("dubbing"));
            QObject *drawer = page ? page->findChild<QObject *>(QStringLiteral("settingsDrawer")) : nullptr;
            return drawer && QMetaObject::invokeMethod(drawer, "open");
        });
        return openers;
    }

    // Opens `place`: a route by its name, or a dialog ("dialog:<file>:<variant>") over home.
    bool open(const QString &place)
    {
        if (place.startsWith(QLatin1String("dialog:"))) {
            const QString file = place.section(u':', 1, 1);
            const QString variant = place.section(u':', 2);
            const auto openers = dialogOpeners();
            for (auto it = openers.constFind(file); it != openers.cend() && it.key() == file; ++it) {
                if (it->first == variant)
                    return it->second();
            }
            return false;
        }
        const QVariant consumption = QStringLiteral("up-%1-1").arg(user());
        return m_harness.openSampleRoute(place, place == QLatin1String("dubbingConsumption") ? consumption : QVariant());
    }

    // Back to home with no dialog, no menu and no page over it.
    void leave()
    {
        m_held.close();
        for (QObject *popup : root()->window()->findChildren<QObject *>()) {
            if (popup->inherits("QQuickPopup") && popup->property("opened").toBool())
                QMetaObject::invokeMethod(popup, "close");
        }
        for (DialogRequest *request : dialogs().openRequests())
            request->dismiss();
        auto *host = m_harness.window->findChild<DialogHostState *>();
        QVERIFY(host);
        QTRY_COMPARE(host->rowCount(), 0);
        m_harness.releaseEditors();
        Router &router = m_harness.router();
        while (router.canPop())
            router.pop();
        router.go(QStringLiteral("/home"));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
    }

    // The stand-in's content: every list of every page with rows, or none at all.
    void fill()
    {
        FakeAuthRoutes::install(m_harness.service);
        FakeProfileRoutes::install(m_harness.service);
        FakeOrderRoutes *orders = FakeOrderRoutes::install(m_harness.service);
        std::shared_ptr<FakeDeviceBindings> bindings = addDeviceBindingRoutes(m_harness.service);
        std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(m_harness.service);
        std::shared_ptr<FakeSpeakers> speakers = addSpeakerRoutes(m_harness.service);
        std::shared_ptr<FakeWorks> works = addWorkRoutes(m_harness.service);
        if (!m_part.filled)
            return;
        catalogue->seedSamples();
        speakers->seedSamples();
        works->seedSamples();
        orders->seedAccount(user());
        catalogue->userBgm[user()] = {
            QJsonObject{{"id", "ub1"}, {"name", QStringLiteral("开业音乐")}, {"audio_url", "/static/audio/music_1.mp3"}},
            QJsonObject{{"id", "ub2"}, {"name", QStringLiteral("周末促销背景音乐（加长版）")}, {"audio_url", "/static/audio/music_2.mp3"}}};
        bindings->add(user(), QJsonObject{{"device_name", "TB-01"}, {"remark", QStringLiteral("客厅音箱")}});
        bindings->add(user(), QJsonObject{{"device_name", "TB-02"}, {"remark", QStringLiteral("门口的音箱，开门迎客时播放")}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_downloads.isValid());
        m_animations.install();
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        fill();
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

    // Every dialog the application has is visited: a new one needs its way in here.
    void everyDialogIsVisited()
    {
        const QStringList found = cutcheck::dialogFiles(qmltest::applicationQml());
        QVERIFY(found.contains(QStringLiteral("ConfirmDialog")));
        const auto openers = dialogOpeners();
        QStringList unvisited;
        for (const QString &file : found) {
            if (!openers.contains(file))
                unvisited.append(file);
        }
        QVERIFY2(unvisited.isEmpty(), qPrintable(QStringLiteral("no way in for ") + unvisited.join(QStringLiteral(", "))));
        for (const QString &file : openers.uniqueKeys())
            QVERIFY2(found.contains(file), qPrintable(file + QStringLiteral(" is no dialog of the application")));
    }

    // Each place in the window's own size and maximised, in both themes; Tab walks it once in each
    // size (in the light theme in the one, the dark in the other: the rings are the same). The
    // dialogs stand over home with the empty lists (what is behind them is dimmed and takes no keys).
    void nothingCut_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("walk");
        QStringList places;
        if (!m_part.filled) {
            const auto openers = dialogOpeners();
            for (const QString &file : cutcheck::dialogFiles(qmltest::applicationQml())) {
                for (auto it = openers.constFind(file); it != openers.cend() && it.key() == file; ++it)
                    places.append(QStringLiteral("dialog:%1:%2").arg(file, it->first));
            }
        }
        for (const RouteDefinition &route : m_harness.router().routes()) {
            // The splash holds nothing to cut; the web page closes once the browser has its address.
            if (route.name != QLatin1String("splash") && route.name != QLatin1String("webView"))
                places.append(route.name);
        }
        const QSize own(420, 800);
        const QSize maximised(1920, 1040);
        for (const QSize &size : {own, maximised}) {
            if (m_part.size && *m_part.size != size)
                continue;
            for (const bool dark : {false, true}) {
                if (m_part.dark && *m_part.dark != dark)
                    continue;
                for (const QString &place : std::as_const(places)) {
                    QTest::addRow("%s, %dx%d, %s, %s", qPrintable(place), size.width(), size.height(), dark ? "dark" : "light",
                                  m_part.filled ? "filled" : "empty")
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
        QVERIFY2(open(place), qPrintable(place));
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
                const auto whole = [&] { return (cut = cutcheck::ringCut(m_harness.window)).isEmpty(); };
                if (!QTest::qWaitFor(whole, kStateWaitMs))
                    QFAIL(qPrintable(QStringLiteral("%1 %2: %3").arg(key == Qt::Key_Tab ? "Tab" : "Backtab").arg(i + 1).arg(cut)));
            }
        }
    }

    // The check itself: a control that its clipping frame hides wholly is cut, as one it cuts in
    // part; a list that scrolls may carry a row under its edge only as far as it can scroll it back.
    void cutScan_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<bool>("cut");
        const QByteArray links = "Item { width: 300; height: 40; clip: true\n"
                                 "    Row { y: %1; AbstractButton { width: 80; height: 30; background: Rectangle { color: \"red\" } } } }";
        QTest::newRow("a row of links inside its frame") << QByteArray(links).replace("%1", "5") << false;
        QTest::newRow("a row of links cut by its frame") << QByteArray(links).replace("%1", "25") << true;
        QTest::newRow("a row of links hidden by its frame") << QByteArray(links).replace("%1", "60") << true;
        const QByteArray list = "ListView { width: 300; height: 100; clip: true; model: 10\n"
                                "    delegate: AbstractButton { width: %1; height: 40; background: Rectangle { color: \"red\" } } }";
        QTest::newRow("a list's rows under its foot") << QByteArray(list).replace("%1", "300") << false;
        QTest::newRow("a list's rows wider than it") << QByteArray(list).replace("%1", "400") << true;
        const QByteArray beyond = "Flickable { width: 300; height: 100; clip: true; contentHeight: 200\n"
                                  "    AbstractButton { y: %1; width: 80; height: 30; background: Rectangle { color: \"red\" } } }";
        QTest::newRow("a part the page scrolls to") << QByteArray(beyond).replace("%1", "150") << false;
        QTest::newRow("a part beyond where the page scrolls") << QByteArray(beyond).replace("%1", "260") << true;
    }
    void cutScan()
    {
        QFETCH(QByteArray, qml);
        QFETCH(bool, cut);
        QQmlComponent component(m_harness.engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nItem { width: 400; height: 400\n" + qml + "\n}",
                          QUrl(QStringLiteral("qrc:/test/Cut.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(item, qPrintable(component.errorString()));
        item->setParentItem(root());
        QCoreApplication::processEvents();
        QStringList cuts;
        cutcheck::collectCuts(item, cuts);
        QCOMPARE(!cuts.isEmpty(), cut);
    }
};

QTEST_MAIN(TestNothingCut)
#include "test_nothing_cut.moc"
