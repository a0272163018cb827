#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/popup/popup_dialog.h"
#include "shared/popup/popup_info.h"
#include "shared/services/qml_dialog_service.h"
#include "shared/widgets/dialog_host_state.h"
#include "shared/widgets/held_keys.h"
#include "support/test_part.h"
#include "ui/fast_animations.h"
#include "support/await_task.h"
#include "ui/root_view_harness.h"

#include <QKeyEvent>
#include <QNetworkReply>
#include <QPointer>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

namespace {

// The control that holds the keyboard's focus (the focused item or its nearest control above).
QQuickItem *actsOnceFocusedControl(QQuickWindow *window)
{
    QQuickItem *item = window->activeFocusItem();
    while (item && !item->inherits("QQuickControl"))
        item = item->parentItem();
    return item;
}

// The keys are in a text, which types what a held key types.
bool actsOnceInText(QQuickWindow *window)
{
    const QQuickItem *item = window->activeFocusItem();
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

// What a gesture did: the pages it showed, the dialogs and file dialogs it opened, what it
// opened outside the application and the requests it sent, each as a line; and the presses and
// keys that reached an item (the window gets each first: a filter that drops one keeps it from
// every item).
class EffectLog : public QObject {
public:
    explicit EffectLog(RootViewHarness &harness) : m_harness(harness)
    {
        auto *host = harness.window->findChild<DialogHostState *>();
        connect(host, &QAbstractItemModel::rowsInserted, this, [this, host](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row) {
                auto *request = host->data(host->index(row), DialogHostState::RequestRole).value<QObject *>();
                m_dialogs << QStringLiteral("dialog ") + (request ? request->property("component").toString() : QString());
            }
        });
        qApp->installEventFilter(this);
        // The application's own filters see each event first: the log counts what they let through.
        QList<QObject *> filters = qApp->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly);
        for (HeldKeys *keys : harness.window->findChildren<HeldKeys *>())
            filters.append(keys);
        for (QObject *filter : std::as_const(filters)) {
            if (filter->inherits("PressBursts") || filter->inherits("HeldKeys")) {
                qApp->removeEventFilter(filter);
                qApp->installEventFilter(filter);
            }
        }
    }
    ~EffectLog() override { qApp->removeEventFilter(this); }

    // Counting starts (again) here.
    void mark()
    {
        m_dialogs.clear();
        itemPresses = 0;
        itemKeys = 0;
        m_stack = stack();
        m_opened = m_harness.urlLauncher->opened.size();
        m_fileDialogs = m_harness.fileDialogs->shown.size();
        m_requests = m_harness.service.requests().size();
    }
    bool navigated() const { return stack() != m_stack; }
    // Something the first step opened (a page, a dialog, something outside) or showed.
    bool opened() const
    {
        return navigated() || !m_dialogs.isEmpty() || m_harness.fileDialogs->shown.size() > m_fileDialogs
               || m_harness.urlLauncher->opened.size() > m_opened;
    }
    // Every effect since the mark, as a line: dialogs, file dialogs, openings outside, requests of
    // the service (pictures and sound the views fetch are none).
    QStringList effects() const
    {
        QStringList lines = m_dialogs;
        for (qsizetype i = m_fileDialogs; i < m_harness.fileDialogs->shown.size(); ++i)
            lines << QStringLiteral("file dialog");
        for (qsizetype i = m_opened; i < m_harness.urlLauncher->opened.size(); ++i)
            lines << QStringLiteral("outside ") + m_harness.urlLauncher->opened.at(i).toString();
        const QList<FakeRequest> requests = m_harness.service.requests().mid(m_requests);
        for (const FakeRequest &request : requests) {
            if (request.path.startsWith(QLatin1String("/static/")))
                continue;
            QStringList query;
            for (const auto &[key, value] : request.query)
                query << key + u'=' + value;
            lines << QString::fromLatin1(request.method) + u' ' + request.path + u'?' + query.join(u'&') + u' '
                         + QString::fromUtf8(request.body);
        }
        return lines;
    }

    QList<quint64> stack() const
    {
        Router &router = m_harness.router();
        QList<quint64> keys;
        for (const RoutePage &page : router.rootStack())
            keys.append(page.key);
        keys.append(quint64(router.currentTab() + 1));
        if (const RoutePage *top = router.topPage())
            keys.append(top->key);
        return keys;
    }

    int itemPresses = 0;
    int itemKeys = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched->isWindowType() || !qobject_cast<QQuickItem *>(watched))
            return false;
        if (event->type() == QEvent::MouseButtonPress)
            ++itemPresses;
        else if (event->type() == QEvent::KeyPress)
            ++itemKeys;
        return false;
    }

private:
    RootViewHarness &m_harness;
    QStringList m_dialogs;
    QList<quint64> m_stack;
    qsizetype m_opened = 0;
    qsizetype m_fileDialogs = 0;
    qsizetype m_requests = 0;
};

// An effect that came twice.
QString repeatedEffect(const QStringList &effects)
{
    for (qsizetype i = 0; i < effects.size(); ++i) {
        if (effects.indexOf(effects.at(i), i + 1) > i)
            return effects.at(i);
    }
    return {};
}

enum class Gesture { tripleClick, heldReturn, heldSpace };

} // namespace

// On every route and every Tab stop, a triple click, a held Return and a held Space each act
// once: at most one page shown, one dialog, one opening outside the application and no request
// twice, and what the first click or press opened takes none of the rest (a click pushed 我的作品:
// the next clicks of the burst reach no work card on it).
class TestActsOnce : public QObject {
    Q_OBJECT

    FastAnimations m_animations{8};
    RootViewHarness m_harness;
    std::unique_ptr<qmltest::WarningRecorder> m_recorder;
    quint64 m_keyTime = 100000;

    QQuickItem *root() const { return m_harness.window->contentItem(); }
    QmlDialogService &dialogs()
    {
        return static_cast<QmlDialogService &>(m_harness.container->read(dialogServiceProvider));
    }

    // The page still, and every answer the view asked for in.
    bool settle()
    {
        const bool settled = QTest::qWaitFor([this] {
            const QList<QNetworkReply *> replies =
                m_harness.container->read(apiClientProvider).findChildren<QNetworkReply *>();
            return !m_harness.routerView()->property("busy").toBool()
                   && std::none_of(replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return r->isRunning(); });
        }, kStateWaitMs);
        QCoreApplication::processEvents();
        return settled;
    }

    void open(const QString &name)
    {
        m_harness.go(QStringLiteral("/home"));
        [[maybe_unused]] const bool still =
            QTest::qWaitFor([this] { return !m_harness.routerView()->property("busy").toBool(); }, kStateWaitMs);
        Router &router = m_harness.router();
        const RouteDefinition *route = router.routeNamed(name);
        if (route->tab >= 0) {
            router.go(route->path);
            return;
        }
        QVariant extra;
        if (name == QLatin1String("captcha") || name == QLatin1String("workPlayer"))
            extra = QVariantMap{{QStringLiteral("id"), QStringLiteral("w1")}};
        else if (name == QLatin1String("textCorrection"))
            extra = QStringLiteral("银行门口");
        else if (name == QLatin1String("deviceManage"))
            extra = QVariantMap{{QStringLiteral("rcspService"), m_harness.sharedConnection()}};
        QMap<QString, QString> path;
        if (route->path.contains(u':'))
            path.insert(QStringLiteral("name"), QStringLiteral("user_agreement"));
        [[maybe_unused]] auto shown = router.pushNamed(name, extra, path);
    }

    // Closes what a gesture opened: dialogs, a file dialog.
    void closeDialogs()
    {
        m_harness.fileDialogs->releaseHeld();
        for (DialogRequest *request : dialogs().openRequests())
            request->dismiss();
        auto *host = m_harness.window->findChild<DialogHostState *>();
        [[maybe_unused]] const bool closed = QTest::qWaitFor([host] { return host->rowCount() == 0; }, kStateWaitMs);
        QCoreApplication::processEvents();
    }

    static QString stopName(QQuickItem *control)
    {
        return control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                               : control->objectName();
    }

    // The Tab stops of the page as Tab reaches them from the window's start: each kind of stop (its
    // object name) once.
    QStringList stops()
    {
        QStringList found;
        QList<QPointer<QQuickItem>> seen;
        root()->forceActiveFocus();
        for (int press = 1; press <= 40; ++press) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QQuickItem *control = actsOnceFocusedControl(m_harness.window);
            if (!control)
                continue;
            if (seen.contains(control))
                break;
            seen.append(control);
            if (!found.contains(stopName(control)))
                found.append(stopName(control));
        }
        return found;
    }

    // The first stop so named that Tab reaches from the window's start.
    QQuickItem *tabTo(const QString &name)
    {
        root()->forceActiveFocus();
        for (int press = 0; press < 40; ++press) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QQuickItem *control = actsOnceFocusedControl(m_harness.window);
            if (control && stopName(control) == name)
                return control;
        }
        return nullptr;
    }
    // The same for a stop the page must have: a tab's page may still be coming (made on its first
    // showing, later on a busy machine), so the walk is tried again until the stop is there.
    QQuickItem *tabToItsStop(const QString &name)
    {
        QQuickItem *found = nullptr;
        [[maybe_unused]] const bool reached = QTest::qWaitFor([&] { return (found = tabTo(name)) != nullptr; }, kStateWaitMs);
        return found;
    }

    // X's way of a key held down: its press, then pairs of a release and a press of one time.
    void sendKey(QEvent::Type type, Qt::Key key, quint64 at)
    {
        QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
        event.setTimestamp(at);
        QCoreApplication::sendEvent(m_harness.window, &event);
    }

    // Performs `gesture` on `stop`: what it did more than once, or empty when it acted once.
    QString perform(Gesture gesture, QQuickItem *stop)
    {
        EffectLog log(m_harness);
        log.mark();
        bool firstNavigated = false;
        bool firstOpened = false;
        QList<quint64> afterFirst;
        const auto firstStepDone = [&] {
            settle();
            firstNavigated = log.navigated();
            firstOpened = log.opened();
            afterFirst = log.stack();
            log.itemPresses = 0;
            log.itemKeys = 0;
        };
        if (gesture == Gesture::tripleClick) {
            const QPoint at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();
            QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, at);
            firstStepDone();
            // The rest of the burst, within the double-click interval of the first click's time
            // however long its page took to slide in.
            for (int click = 1; click < 3; ++click) {
                QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
                QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, at, 60);
                QCoreApplication::processEvents();
            }
        } else {
            const Qt::Key key = gesture == Gesture::heldReturn ? Qt::Key_Return : Qt::Key_Space;
            stop->forceActiveFocus(Qt::TabFocusReason);
            m_keyTime += 1000;
            sendKey(QEvent::KeyPress, key, m_keyTime);
            m_keyTime += 500;
            sendKey(QEvent::KeyRelease, key, m_keyTime);
            firstStepDone();
            for (int repeat = 0; repeat < 5; ++repeat) {
                sendKey(QEvent::KeyPress, key, m_keyTime);
                QCoreApplication::processEvents();
                m_keyTime += 33;
                sendKey(QEvent::KeyRelease, key, m_keyTime);
                QCoreApplication::processEvents();
            }
        }
        settle();
        QStringList faults;
        if (firstOpened && (log.itemPresses > 0 || log.itemKeys > 0))
            faults << QStringLiteral("what the first step opened took %1 presses and %2 keys of the rest")
                          .arg(log.itemPresses)
                          .arg(log.itemKeys);
        else if (log.itemKeys > 0)
            faults << QStringLiteral("the held key reached an item %1 times more").arg(log.itemKeys);
        if (firstNavigated && log.stack() != afterFirst)
            faults << QStringLiteral("two pages shown");
        const QString twice = repeatedEffect(log.effects());
        if (!twice.isEmpty())
            faults << QStringLiteral("twice: ") + twice;
        return faults.join(QStringLiteral("; "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        m_harness.addSampleRoutes();
        QVERIFY(m_harness.start());
        // The walk looks at pages at rest: their slides need not take the wall clock's time.
        m_animations.install();
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        QVERIFY(m_harness.signIn());
        m_harness.fileDialogs->holdAnswers = true;
        m_harness.fileDialogs->defaultAnswer = {};
        // As on X, where a held key comes as pairs of a release and a press of one time.
        // Owned by the window, so the effect log finds it.
        auto *xKeys = new HeldKeys(true, m_harness.window);
        qApp->installEventFilter(xKeys);
    }

    void cleanupTestCase() { m_recorder.reset(); }

    void cleanup()
    {
        closeDialogs();
        m_harness.go(QStringLiteral("/home"));
        QTRY_VERIFY(!m_harness.routerView()->property("busy").toBool());
        QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text()));
    }

    // A burst whose first click pushed a page: the rest of it reaches nothing on that page (a work
    // card of 我的作品 or 我的草稿, the empty view of 订单记录, 提交 of 意见反馈, a package card, which
    // changed what 立即支付 buys).
    void aBurstActsOnceOverThePageItsFirstClickPushed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("pushed");
        QTest::newRow("我的作品") << "entry_myWorks" << "/my-works";
        QTest::newRow("我的草稿") << "entry_myDrafts" << "/my-drafts";
        QTest::newRow("订单记录") << "entry_orderRecord" << "/order-record";
        QTest::newRow("意见反馈") << "entry_feedback" << "/feedback";
        QTest::newRow("购买套餐") << "purchaseBanner" << "/purchase-package";
    }
    void aBurstActsOnceOverThePageItsFirstClickPushed()
    {
        if (testPart().first != 1)
            QSKIP("in the first part");
        QFETCH(QString, control);
        QFETCH(QString, pushed);
        const bool purchase = pushed == QLatin1String("/purchase-package");
        int chosen = -1; // the package the purchase page chooses as it opens
        if (purchase) {
            open(QStringLiteral("purchasePackage"));
            QVERIFY(settle());
            // Chosen once the packages have come, which a slow run sees after the page rests.
            QTRY_VERIFY((chosen = m_harness.currentRootPage()->property("selected").toInt()) >= 0);
        }
        open(QStringLiteral("profile"));
        QVERIFY(settle());
        QQuickItem *stop = tabToItsStop(control);
        QVERIFY(stop);
        const QString fault = perform(Gesture::tripleClick, stop);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(m_harness.router().location(), pushed);
        QCOMPARE(m_harness.router().rootStack().size(), 2);
        if (purchase)
            QCOMPARE(m_harness.currentRootPage()->property("selected").toInt(), chosen);
    }

    // A double click on what goes outside the application opens it once: 联系客服 and 在浏览器打开.
    void anOpeningOutsideRunsOncePerBurst_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("control");
        QTest::newRow("我的, 联系客服") << "profile" << "entry_customerService";
        QTest::newRow("在浏览器打开") << "webView" << "openInBrowserButton";
    }
    void anOpeningOutsideRunsOncePerBurst()
    {
        if (testPart().first != 1)
            QSKIP("in the first part");
        QFETCH(QString, route);
        QFETCH(QString, control);
        // The web page stays while the browser does not take the address.
        m_harness.urlLauncher->answer = route != QLatin1String("webView");
        open(route);
        QVERIFY(settle());
        QQuickItem *stop = tabToItsStop(control);
        QVERIFY(stop);
        const qsizetype before = m_harness.urlLauncher->opened.size();
        const QPoint at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();
        QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, at);
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, at, 80);
        settle();
        m_harness.urlLauncher->answer = true;
        QCOMPARE(m_harness.urlLauncher->opened.size(), before + 1);
    }

    // A burst whose first click closed a dialog (取消, its close icon, a popup's ✕) reaches nothing
    // beneath it as the dialog fades: on 首页 the second click opened a category.
    void aBurstWhoseFirstClickClosesADialogActsOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("取消") << "dialogDecline";
        QTest::newRow("close icon") << "dialogClose";
        QTest::newRow("popup's ✕") << "popupClose";
    }
    void aBurstWhoseFirstClickClosesADialogActsOnce()
    {
        if (testPart().first != 1)
            QSKIP("in the first part");
        QFETCH(QString, control);
        m_harness.go(QStringLiteral("/home"));
        QVERIFY(settle());
        if (control == QLatin1String("popupClose")) {
            PopupInfo info;
            info.name = QStringLiteral("burst-popup");
            info.imageUrl = m_harness.service.url(QStringLiteral("/static/images/popup-home.png")).toString();
            info.buttonText = QStringLiteral("查看活动");
            info.action = QStringLiteral("jump_page@/help");
            [[maybe_unused]] auto shown = PopupDialog::showPopup(dialogs(), info);
        } else {
            ConfirmDialogArgs args;
            args.content = QStringLiteral("是否要删除1条作品？\n删除后将无法恢复");
            args.confirmText = QStringLiteral("确认删除");
            args.secondaryText = QStringLiteral("取消");
            [[maybe_unused]] auto shown = dialogs().showConfirm(args);
        }
        QQuickItem *stop = nullptr;
        QTRY_VERIFY((stop = qmltest::findItem(root(), control)) && stop->isVisible());
        QVERIFY(settle());
        const QList<DialogRequest *> open = dialogs().openRequests();
        QCOMPARE(open.size(), 1);
        QPointer<DialogRequest> request = open.first();
        // Shown whole, so the first click lands on the control.
        QQuickItem *layer = stop;
        while (layer && !layer->property("progress").isValid())
            layer = layer->parentItem();
        QVERIFY(layer);
        QTRY_COMPARE(layer->property("progress").toReal(), 1.0);

        EffectLog log(m_harness);
        log.mark();
        const QPoint at = stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint();
        QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, at);
        QTRY_VERIFY(!request || !request->isOpen());
        log.itemPresses = 0;
        for (int click = 1; click < 3; ++click) {
            QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
            QTest::mouseClick(m_harness.window, Qt::LeftButton, {}, at, 60);
            QCoreApplication::processEvents();
        }
        settle();
        QCOMPARE(log.itemPresses, 0);
        QVERIFY(!log.navigated());
        QCOMPARE(log.effects(), QStringList());
    }

    void everyStopActsOnce_data()
    {
        QTest::addColumn<QString>("route");
        const auto [part, parts] = testPart();
        int index = 0;
        for (const RouteDefinition &route : m_harness.router().routes()) {
            // The splash moves on by itself; the web page closes once the browser has the address.
            if (route.name == QLatin1String("splash") || route.name == QLatin1String("webView"))
                continue;
            if (index++ % parts == part - 1)
                QTest::newRow(qPrintable(route.name)) << route.name;
        }
    }
    void everyStopActsOnce()
    {
        QFETCH(QString, route);
        open(route);
        QVERIFY(settle());
        const QStringList found = stops();
        QStringList faults;
        for (const QString &name : found) {
            for (const Gesture gesture : {Gesture::tripleClick, Gesture::heldReturn, Gesture::heldSpace}) {
                QPointer<QQuickItem> stop = tabTo(name);
                if (!stop || !stop->isVisible() || !stop->isEnabled())
                    break;
                // A text field types what a held key types.
                if (gesture != Gesture::tripleClick && actsOnceInText(m_harness.window))
                    continue;
                const QList<quint64> shown = EffectLog(m_harness).stack();
                const QString fault = perform(gesture, stop);
                if (!fault.isEmpty()) {
                    const char *what = gesture == Gesture::tripleClick ? "triple click"
                                       : gesture == Gesture::heldReturn ? "held Return"
                                                                        : "held Space";
                    faults << QStringLiteral("%1 on %2: %3").arg(QLatin1String(what), name, fault);
                }
                closeDialogs();
                if (EffectLog(m_harness).stack() != shown) {
                    open(route);
                    settle();
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(TestActsOnce)
#include "test_acts_once.moc"
