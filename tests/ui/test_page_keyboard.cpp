#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/models/template.h"
#include "features/works/pages/work_list_page_state.h"
#include "shared/core/router.h"
#include "support/fake_auth_routes.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_profile_routes.h"
#include "ui/root_view_harness.h"

#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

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

bool showsFocusRing(QQuickItem *control)
{
    QQuickItem *ring = qmltest::findItem(control, QStringLiteral("focusRing"));
    return ring && ring->isVisible();
}

} // namespace

// The signed-in pages as a keyboard and a mouse use them: Tab reaches every control with a visible
// focus, Enter acts as Space does, a right click is a long press.
class TestPageKeyboard : public QObject {
    Q_OBJECT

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

    // The home, slid in and still, with the featured cards and their voices at hand (a card's
    // 下载 waits for its voice).
    QQuickItem *openHome()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
        QQuickItem *list = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            list = qmltest::findItem(root(), QStringLiteral("homeList"));
            QQuickItem *make = list ? qmltest::findItem(list, QStringLiteral("templateMake")) : nullptr;
            return make && make->isEnabled() && list->isVisible() && voicesKnown(list)
                   && !m_harness.routerView()->property("busy").toBool();
        });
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
        return place.top() >= (isInside(control, list) ? searchBand : 0) && place.bottom() <= list->height();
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
        QSet<QQuickItem *> seen;
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(m_harness.window, Qt::Key_Tab);
            QQuickItem *control = focusedControl(m_harness.window);
            if (!control || !isInside(control, area))
                continue;
            if (seen.contains(control))
                break; // round the whole chain
            seen.insert(control);
            if (!showsFocusRing(control))
                qWarning("no visible focus on %s", qPrintable(control->objectName()));
            reached.insert(showsFocusRing(control) ? control->objectName() : QStringLiteral("<no ring>"), control);
        }
        return reached;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_recorder = std::make_unique<qmltest::WarningRecorder>();
        FakeAuthRoutes::install(m_harness.service);
        FakeProfileRoutes::install(m_harness.service);
        addCatalogueRoutes(m_harness.service)->seedSamples();
        addWorkRoutes(m_harness.service)->seedSamples();
        addSpeakerRoutes(m_harness.service)->seedSamples();
        QVERIFY(m_harness.start());
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        AuthNotifier &auth = m_harness.container->read(authProvider);
        QCoro::waitFor(auth.initialized());
        QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode)));
        QVERIFY(auth.isAuthenticated());
    }

    void cleanupTestCase() { m_recorder.reset(); }

    void cleanup() { QVERIFY2(m_recorder->isEmpty(), qPrintable(m_recorder->text())); }

    // 我的: the header's two buttons and the eleven entries are Tab stops with a visible focus;
    // Enter opens an entry as Space does.
    void profileByKeyboard()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/profile"));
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

    // 首页 by Tab alone: the search bar, the customer-service tab, the fourteen categories over
    // the pager's two pages, then card after card with its actions (the seventh card has no
    // recording: its preview button is disabled and no stop). Each stop is on screen, scrolled
    // out from under the search bar, with its focus ring; Backtab walks the same way back.
    void homeByKeyboard()
    {
        QQuickItem *list = openHome();
        QVERIFY(list);
        QList<Stop> stops = {{QStringLiteral("homeSearchBar"), {}}, {QStringLiteral("homeCustomerService"), {}}};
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
            QVERIFY2(shows(at, stops.at(i), list), qPrintable(QStringLiteral("stop %1: %2").arg(i).arg(describe(at, list))));
            walked.append(at);
            QTRY_VERIFY(voicesKnown(list)); // a card Tab reached asks for its voice; 下载 waits for it
        }
        QCOMPARE(QSet<QQuickItem *>(walked.cbegin(), walked.cend()).size(), walked.size());
        for (qsizetype i = stops.size() - 2; i >= 0; --i) {
            QQuickItem *at = press(Qt::Key_Backtab);
            QVERIFY2(shows(at, stops.at(i), list), qPrintable(QStringLiteral("back to stop %1: %2").arg(i).arg(describe(at, list))));
        }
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
        QVERIFY(showsFocusRing(control));
        QTest::keyClick(m_harness.window, Qt::Key(key));
        QTRY_COMPARE(router.location(), opens);
        // Back on the home, the keyboard is where it was, with the ring.
        router.pop();
        QTRY_COMPARE(router.location(), QStringLiteral("/home"));
        QTRY_COMPARE(m_harness.window->activeFocusItem(), control);
        QVERIFY(showsFocusRing(control));
    }

    // A right click on a draft starts the select mode with that draft chosen, as a long press.
    void rightClickOnADraftSelectsIt()
    {
        Router &router = m_harness.router();
        router.go(QStringLiteral("/home"));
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
        const QPointF corner = card->mapToScene(QPointF(card->width() - 12, 12));
        QTest::mouseClick(m_harness.window, Qt::RightButton, {}, corner.toPoint());
        QTRY_VERIFY(drafts->selectMode());
        QCOMPARE(drafts->selectedCount(), 1);
        QTRY_VERIFY(card->property("selected").toBool());
        // Another right click is no click of the card: the selection stays.
        QTest::mouseClick(m_harness.window, Qt::RightButton, {}, corner.toPoint());
        QCoreApplication::processEvents();
        QVERIFY(drafts->selectMode());
        QCOMPARE(drafts->selectedCount(), 1);

        drafts->cancelSelect();
        router.pop();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestPageKeyboard)
#include "test_page_keyboard.moc"
