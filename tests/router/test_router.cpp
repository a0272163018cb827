/*
 * Checks Router: where it starts, every route reached both by location and by name, each route's
 * argument parsing, the error page, values passed from pop to the awaiting caller, observer and
 * PageControl events, rootStackChanged differences, back interceptors, and leave guards. A Router
 * is built from a platform default location and a list of observers. go replaces the root stack,
 * push and pushNamed add a page, and tab routes live on per-tab stacks under the shell page.
 * Guarded attaches a leave guard to the current top page and lets the test answer each question
 * and end the started work through Completers. spinUntil runs the event loop until a condition
 * holds.
 */
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/core/completer.h"
#include "shared/core/provider_container.h"
#include "shared/core/route_observer.h"
#include "shared/core/route_table.h"
#include "shared/core/router.h"
#include "shared/pages/error_page_state.h"
#include "shared/services/clock.h"
#include "support/await_task.h"
#include "utils/logger.h"

#include <QCoro/QCoroTask>
#include <QQmlEngine>
#include <QTest>

namespace {

// A page with something to lose, as the router sees it: each question waits for the test's
// answer; "leave" starts work that runs until the test ends it.
struct Guarded {
    // Held by reference; the router must outlive the Guarded.
    Router &router;
    // The key of the root stack's top page when the Guarded is built; the guard belongs to that
    // page.
    quint64 key;
    // Passed to setLeaveGuard as the guard's owner and lives exactly as long as the Guarded.
    QObject owner;
    // Counts the questions the router has asked, checked to prove a question was or was not
    // repeated.
    int asked = 0;
    // Returned by the guard's first callback; no test here changes it.
    bool holds = true;
    // Completed by the test to answer the pending question; ask swaps in a new one after each
    // answer.
    std::shared_ptr<Completer<bool>> answer = Completer<bool>::create();
    // Completed by the test to end the work a leave started.
    std::shared_ptr<Completer<bool>> work = Completer<bool>::create();
    bool workEnded = false;

    explicit Guarded(Router &r) : router(r), key(r.rootStack().last().key)
    {
        // Both callbacks capture this, so the Guarded must stay alive while the router may call
        // them; the tests keep it as a local.
        router.setLeaveGuard(key, &owner, {[this] { return holds; }, [this] { return ask(); }});
    }
    QCoro::Task<Router::LeaveAnswer> ask()
    {
        ++asked;
        // A copy is held across the await because answer is replaced right after, which would
        // otherwise drop the completer being waited on.
        const std::shared_ptr<Completer<bool>> waited = answer;
        const bool leaves = co_await waited->wait();
        // A fresh completer makes the next question wait for a new answer instead of reusing the
        // completed one.
        answer = Completer<bool>::create();
        // A default LeaveAnswer means the page stays.
        if (!leaves)
            co_return Router::LeaveAnswer{};
        // Leaves, hands the router the work to run, and gives the text the router shows while a
        // window close waits for that work.
        co_return Router::LeaveAnswer{true, [this] { return runWork(); }, QStringLiteral("正在保存…")};
    }
    QCoro::Task<> runWork()
    {
        // The same copy-before-await as in ask keeps the awaited completer alive.
        const std::shared_ptr<Completer<bool>> held = work;
        co_await held->wait();
        // Set only once the test completes work, so a leave that never started its work leaves
        // this false.
        workEnded = true;
    }
};


// Writes "push:<route>:<previous>" lines; "-" stands for no previous page, "null" for a page
// without a name (the shell's own page).
class RecordingObserver final : public RouteObserver {
public:
    // The log is held by reference and must outlive the observer; the tag lets several observers
    // share one log.
    explicit RecordingObserver(QStringList &log, QString tag = {}) : m_log(log), m_tag(std::move(tag)) {}

    void didPush(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override
    {
        add(QStringLiteral("push:") + routeNameText(route.name) + u':' + prev(previous));
    }
    void didPop(const ObservedRoute &route, const std::optional<ObservedRoute> &previous) override
    {
        add(QStringLiteral("pop:") + routeNameText(route.name) + u':' + prev(previous));
    }
    void didReplace(const ObservedRoute &newRoute, const ObservedRoute &oldRoute) override
    {
        add(QStringLiteral("replace:") + routeNameText(newRoute.name) + u':' + routeNameText(oldRoute.name));
    }
    // The page below is not written for removals.
    void didRemove(const ObservedRoute &route, const std::optional<ObservedRoute> &) override
    {
        add(QStringLiteral("remove:") + routeNameText(route.name));
    }

private:
    static QString prev(const std::optional<ObservedRoute> &previous)
    {
        return previous ? routeNameText(previous->name) : QStringLiteral("-");
    }
    void add(const QString &line) { m_log << m_tag + line; }

    QStringList &m_log;
    QString m_tag;
};

// The page the user sees: the top of the root stack, or the current tab's page under the shell.
const RoutePage &visiblePage(const Router &router)
{
    // When the shell is on top, what shows is the top of the current tab's stack.
    const RoutePage &top = router.rootStack().last();
    if (top.isShell)
        return router.tabStack(router.currentTab()).last();
    return top;
}

QVariant record()
{
    // A minimal record used as the required argument for captcha, dubbing and workPlayer.
    return QVariantMap{{QStringLiteral("id"), QStringLiteral("r1")}};
}

// A loudspeaker connection (never connected) for the routes that take one. Kept to the end of
// the process on purpose: nothing tears it down in the wrong order.
QVariant loudspeakerConnection()
{
    // Built once and never deleted, together with its clock and central.
    static JieliRcspService *service = nullptr;
    if (!service) {
        auto *clock = new SystemClock;
        auto *central = new SimCentral(*clock);
        service = new JieliRcspService(*central, *clock, SimLoudspeaker::testSecretsLoader());
    }
    // Stored as a plain QObject pointer, the form the deviceManage route reads; another QObject in
    // that slot gives the error page.
    return QVariant::fromValue(static_cast<QObject *>(service));
}

} // namespace

class TestRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The router warns about unknown locations and missing arguments; the tests cause many.
    void initTestCase() { appLog().setSink([](const QString &) {}); }
    void cleanupTestCase() { appLog().setSink(nullptr); }

    void startsAtSplash_data()
    {
        QTest::addColumn<QString>("platformDefault");
        QTest::addColumn<QString>("expected");
        // A "/" or empty platform default is turned into "/splash"; any other default is used as
        // it is.
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/splash");
        QTest::newRow("empty") << QString() << QStringLiteral("/splash");
        QTest::newRow("other") << QStringLiteral("/help") << QStringLiteral("/help");
    }
    void startsAtSplash()
    {
        QFETCH(QString, platformDefault);
        QFETCH(QString, expected);
        Router router(platformDefault, {});
        QCOMPARE(router.location(), expected);
        QCOMPARE(router.rootStack().size(), 1);
        QVERIFY(!router.rootStack().first().isError);
    }

    void splashShowsWithoutAnimationAndRefusesBack()
    {
        Router router(QStringLiteral("/"), {});
        const RoutePage &splash = router.rootStack().first();
        QCOMPARE(splash.name, QStringLiteral("splash"));
        // Splash shows with no transition.
        QCOMPARE(splash.transition, RouteTransition::none);
        // handleBack reports the back request handled, yet the location stays on splash.
        QVERIFY(router.handleBack());
        QCOMPARE(router.location(), QStringLiteral("/splash"));
    }

    void everyRoute_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("transition");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QVariant>("extra");
        // tab is -1 for routes pushed on the root stack and 0 to 3 for the shell's tab routes;
        // extra carries any required argument.
        const auto row = [](const char *name, const char *location, const char *transition, int tab = -1,
                            QVariant extra = {}) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(location)
                                << QString::fromLatin1(transition) << tab << extra;
        };
        row("splash", "/splash", "none");
        row("home", "/home", "none", 0);
        row("works", "/works", "none", 1);
        row("deviceList", "/device", "none", 2);
        row("profile", "/profile", "none", 3);
        row("dubbing", "/dubbing", "slideBottom");
        row("login", "/login", "slideBottom");
        row("captcha", "/captcha", "slideRight", -1, record());
        row("bindPhone", "/bind-phone", "slideRight");
        row("orderRecord", "/order-record", "slideRight");
        row("settings", "/settings", "slideRight");
        row("about", "/about", "slideRight");
        row("feedback", "/feedback", "slideRight");
        row("help", "/help", "slideRight");
        row("talliboxHelp", "/help/tallibox", "slideRight");
        row("myWorks", "/my-works", "slideRight");
        row("myDrafts", "/my-drafts", "slideRight");
        row("workPlayer", "/work-player", "slideRight", -1, record());
        row("templates", "/templates", "slideBottom");
        row("speakerPicker", "/speaker-picker", "slideBottom");
        row("musicPicker", "/music-picker", "slideBottom");
        row("uploadMusic", "/upload-music", "slideRight");
        row("textCorrection", "/text-correction", "slideBottom");
        row("webView", "/web-view", "slideRight");
        row("markdown", "/markdown/user_agreement", "slideRight");
        row("purchasePackage", "/purchase-package", "slideBottom");
        row("myPackage", "/my-package", "slideRight");
        row("dubbingConsumption", "/dubbing-consumption", "slideRight");
        row("bluetoothTest", "/bluetooth-test", "slideRight");
        row("rcspTest", "/rcsp-test", "slideRight");
        row("deviceSend", "/device-send", "slideBottom");
        // deviceManage needs the service object, or it opens the error page.
        row("deviceManage", "/device-manage", "slideRight", -1,
            QVariantMap{{QStringLiteral("rcspService"), loudspeakerConnection()}});
        row("deviceBind", "/device-bind", "slideRight");
        row("selectWorks", "/select-works", "slideRight");
        row("templateSearch", "/template-search", "none");
    }
    // Each location reaches its route and each name its location, on the right stack with the
    // right transition.
    void everyRoute()
    {
        QFETCH(QString, name);
        QFETCH(QString, location);
        QFETCH(QString, transition);
        QFETCH(int, tab);
        QFETCH(QVariant, extra);

        Router byLocation(QStringLiteral("/"), {});
        Router byName(QStringLiteral("/"), {});
        // 35 matches the number of rows, so a route added to the table also needs a row here.
        QCOMPARE(int(byLocation.routes().size()), 35);
        // The matched path parameters, such as the markdown name, let pushNamed build the same
        // location as the push by text.
        const QMap<QString, QString> pathParameters =
            matchLocation(byLocation.routes(), location).value().input.pathParameters;
        // Non-tab routes are pushed; tab routes are reached with go, which sets up the shell.
        if (tab < 0) {
            [[maybe_unused]] auto pushed = byLocation.push(location, extra);
            [[maybe_unused]] auto named = byName.pushNamed(name, extra, pathParameters);
        } else {
            byLocation.go(location);
            byName.goNamed(name);
        }
        for (Router *router : {&byLocation, &byName}) {
            const RoutePage &page = visiblePage(*router);
            QCOMPARE(page.name, name);
            QVERIFY(!page.isError);
            QCOMPARE(page.location, location);
            QCOMPARE(page.navigator, tab);
            QCOMPARE(transitionName(page.transition), transition);
            QCOMPARE(router->location(), location);
            QCOMPARE(router->currentTab(), tab);
            // A tab route leaves only the shell on the root stack.
            if (tab >= 0)
                QCOMPARE(router->rootStack().size(), 1);
        }
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<QVariantMap>("args");
        const QString empty = QStringLiteral("");
        // An invalid QVariant stands for an absent value among the expected arguments.
        const QVariant none;

        // Without a query the help tab is "app", and an unknown tab also falls back to "app".
        QTest::newRow("help") << "/help" << none << QVariantMap{{"tab", "app"}};
        QTest::newRow("help tallibox") << "/help?tab=tallibox" << none << QVariantMap{{"tab", "tallibox"}};
        QTest::newRow("help other tab") << "/help?tab=other" << none << QVariantMap{{"tab", "app"}};
        QTest::newRow("help/tallibox") << "/help/tallibox" << none << QVariantMap{{"tab", "tallibox"}};
        QTest::newRow("markdown with title") << "/markdown/user_agreement?title=用户协议" << none
                                             << QVariantMap{{"name", "user_agreement"}, {"title", "用户协议"}};
        QTest::newRow("markdown without title")
            << "/markdown/privacy_policy" << none << QVariantMap{{"name", "privacy_policy"}, {"title", empty}};
        // Path and query are percent-decoded, "+" reads as a space, and the trailing slash is
        // ignored.
        QTest::newRow("markdown encoded") << "/markdown/a%20b/?title=x+y%26z" << none
                                          << QVariantMap{{"name", "a b"}, {"title", "x y&z"}};
        // The works tab has selection turned off; the pushed my-works page turns it on.
        QTest::newRow("works tab") << "/works" << none
                                   << QVariantMap{{"selectionEnabled", false}, {"showShareDialog", false}, {"workId", none}};
        QTest::newRow("my-works without map")
            << "/my-works" << none
            << QVariantMap{{"selectionEnabled", true}, {"showShareDialog", false}, {"workId", none}};
        QTest::newRow("my-works with map")
            << "/my-works" << QVariant(QVariantMap{{"showShareDialog", true}, {"workId", "w7"}})
            << QVariantMap{{"selectionEnabled", true}, {"showShareDialog", true}, {"workId", "w7"}};
        // Values of the wrong type fall back to the defaults instead of giving the error page.
        QTest::newRow("my-works wrong kinds")
            << "/my-works" << QVariant(QVariantMap{{"showShareDialog", "yes"}, {"workId", 7}})
            << QVariantMap{{"selectionEnabled", true}, {"showShareDialog", false}, {"workId", none}};
        QTest::newRow("device-send without map")
            << "/device-send" << none << QVariantMap{{"filePath", empty}, {"fileName", empty}};
        QTest::newRow("device-send one key") << "/device-send" << QVariant(QVariantMap{{"filePath", "/tmp/a.mp3"}})
                                             << QVariantMap{{"filePath", "/tmp/a.mp3"}, {"fileName", empty}};
        QTest::newRow("device-send both")
            << "/device-send" << QVariant(QVariantMap{{"filePath", "/tmp/a.mp3"}, {"fileName", "早安.mp3"}})
            << QVariantMap{{"filePath", "/tmp/a.mp3"}, {"fileName", "早安.mp3"}};
        const QVariant service = loudspeakerConnection();
        QTest::newRow("device-manage defaults")
            << "/device-manage" << QVariant(QVariantMap{{"rcspService", service}})
            << QVariantMap{{"rcspService", service}, {"deviceDisplayName", none}, {"vid", 0}, {"pid", 0}};
        // A whole-number double for pid is read as the int 5.
        QTest::newRow("device-manage full")
            << "/device-manage"
            << QVariant(QVariantMap{{"rcspService", service}, {"deviceDisplayName", "客厅"}, {"vid", 1234}, {"pid", 5.0}})
            << QVariantMap{{"rcspService", service}, {"deviceDisplayName", "客厅"}, {"vid", 1234}, {"pid", 5}};
        // Duplicates are dropped, first-seen order is kept, and the non-text entry 3 is left out.
        QTest::newRow("device-bind ids as a set")
            << "/device-bind" << QVariant(QVariantMap{{"boundDeviceIds", QVariantList{"a", "b", "a", 3}}})
            << QVariantMap{{"boundDeviceIds", QStringList{"a", "b"}}};
        QTest::newRow("device-bind without map") << "/device-bind" << none
                                                 << QVariantMap{{"boundDeviceIds", QStringList{}}};
        // These routes take a bare value as their argument instead of a map.
        QTest::newRow("templates category") << "/templates" << QVariant("c1") << QVariantMap{{"categoryId", "c1"}};
        QTest::newRow("templates none") << "/templates" << none << QVariantMap{{"categoryId", none}};
        QTest::newRow("text-correction none") << "/text-correction" << none << QVariantMap{{"text", empty}};
        QTest::newRow("text-correction text") << "/text-correction" << QVariant("你好") << QVariantMap{{"text", "你好"}};
        QTest::newRow("web-view none") << "/web-view" << none << QVariantMap{{"url", defaultWebPage()}};
        QTest::newRow("web-view address") << "/web-view" << QVariant("https://a.example/x")
                                          << QVariantMap{{"url", "https://a.example/x"}};
        QTest::newRow("consumption none") << "/dubbing-consumption" << none << QVariantMap{{"packageId", empty}};
        QTest::newRow("consumption id") << "/dubbing-consumption" << QVariant("p9") << QVariantMap{{"packageId", "p9"}};
        QTest::newRow("dubbing keeps extra") << "/dubbing" << record() << QVariantMap{{"extra", record()}};
        QTest::newRow("captcha record") << "/captcha" << record() << QVariantMap{{"captchaArgs", record()}};
        QTest::newRow("work-player record") << "/work-player" << record() << QVariantMap{{"work", record()}};
    }
    void arguments()
    {
        QFETCH(QString, location);
        QFETCH(QVariant, extra);
        QFETCH(QVariantMap, args);
        Router router(QStringLiteral("/"), {});
        [[maybe_unused]] auto pushed = router.push(location, extra);
        QVERIFY(!visiblePage(router).isError);
        QCOMPARE(visiblePage(router).args, args);
    }

    void namedLocationCarriesPathAndQuery()
    {
        Router router(QStringLiteral("/"), {});
        [[maybe_unused]] auto pushed = router.pushNamed(QStringLiteral("markdown"), {},
                                                        {{QStringLiteral("name"), QStringLiteral("user_agreement")}},
                                                        {{QStringLiteral("title"), QStringLiteral("用户协议 & 隐私")}});
        // In the location text, space and "&" are percent-encoded while the CJK characters stay as
        // they are.
        QCOMPARE(router.location(), QStringLiteral("/markdown/user_agreement?title=用户协议%20%26%20隐私"));
        QCOMPARE(visiblePage(router).args.value(QStringLiteral("title")).toString(), QStringLiteral("用户协议 & 隐私"));
    }

    void errorPage_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QVariant>("extra");
        // A named row means the route matched but its argument was missing or unusable.
        QTest::addColumn<QString>("routeName"); // empty: no route matched
        QObject *noObject = nullptr;
        QTest::newRow("unknown") << "/nope" << QVariant() << QString();
        // "/" matches no route when pushed; only the starting location maps it to splash.
        QTest::newRow("platform root") << "/" << QVariant() << QString();
        QTest::newRow("deeper path") << "/help/other" << QVariant() << QString();
        QTest::newRow("markdown without name") << "/markdown" << QVariant() << QString();
        QTest::newRow("captcha without args") << "/captcha" << QVariant() << "captcha";
        QTest::newRow("captcha with text") << "/captcha" << QVariant("13800000000") << "captcha";
        QTest::newRow("work-player without work") << "/work-player" << QVariant() << "workPlayer";
        // A null object pointer counts as no work.
        QTest::newRow("work-player null object") << "/work-player" << QVariant::fromValue(noObject) << "workPlayer";
        QTest::newRow("device-manage without map") << "/device-manage" << QVariant() << "deviceManage";
        QTest::newRow("device-manage service text")
            << "/device-manage" << QVariant(QVariantMap{{"rcspService", "x"}, {"vid", 1}}) << "deviceManage";
        QTest::newRow("device-manage service a record")
            << "/device-manage" << QVariant(QVariantMap{{"rcspService", record()}}) << "deviceManage";
        // An object of another type fails the same way as text or a record.
        QTest::newRow("device-manage service another object")
            << "/device-manage"
            << QVariant(QVariantMap{{"rcspService", QVariant::fromValue(static_cast<QObject *>(QCoreApplication::instance()))}})
            << "deviceManage";
    }
    // A location without route, or a route without its required argument, shows the error page
    // and can be left again.
    void errorPage()
    {
        QFETCH(QString, location);
        QFETCH(QVariant, extra);
        QFETCH(QString, routeName);
        Router router(QStringLiteral("/"), {});
        [[maybe_unused]] auto pushed = router.push(location, extra);
        const RoutePage &page = router.rootStack().last();
        // The error page is pushed over splash, keeping the location it could not show.
        QVERIFY(page.isError);
        QCOMPARE(page.pageName, QStringLiteral("ErrorPage"));
        QCOMPARE(page.name.value_or(QString()), routeName);
        QCOMPARE(router.location(), location);
        // The error page can be popped like any page, which brings back splash.
        QVERIFY(router.pop());
        QCOMPARE(router.location(), QStringLiteral("/splash"));

        // go puts the error page alone on the root stack.
        router.go(location, extra);
        QVERIFY(router.rootStack().last().isError);
        QCOMPARE(router.rootStack().size(), 1);
    }

    void namedRouteWithoutItsPathParameter_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("goNamed") << "go";
        QTest::newRow("pushNamed") << "push";
        QTest::newRow("pushReplacementNamed") << "replace";
    }
    // Each way of opening a route by name shows the error page when a path parameter is missing.
    void namedRouteWithoutItsPathParameter()
    {
        QFETCH(QString, how);
        Router router(QStringLiteral("/"), {});
        const QString name = QStringLiteral("markdown");
        if (how == QLatin1String("go")) {
            router.goNamed(name);
        } else if (how == QLatin1String("push")) {
            [[maybe_unused]] auto pushed = router.pushNamed(name);
        } else {
            [[maybe_unused]] auto replaced = router.pushReplacementNamed(router.rootStack().last().key, name);
        }
        const RoutePage &page = router.rootStack().last();
        QVERIFY(page.isError);
        QCOMPARE(page.name, name);
        // The location keeps the unfilled pattern, since no value was given for :name.
        QCOMPARE(page.location, QStringLiteral("/markdown/:name"));
    }

    void errorPageLeadsHome()
    {
        ProviderContainer container;
        QQmlEngine engine;
        // The router is read from a container attached to a QML engine, the same way the app gets
        // it.
        container.attachTo(&engine);
        Router &router = container.read(routerProvider);
        router.go(QStringLiteral("/does-not-exist"));
        QVERIFY(router.rootStack().last().isError);

        ErrorPageState state;
        // ErrorPageState reaches the router through the QML context of the engine the container
        // was attached to, so it needs that context before goHome.
        QQmlEngine::setContextForObject(&state, engine.rootContext());
        state.goHome();
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QVERIFY(router.rootStack().first().isShell);
    }

    void popValuesReachTheCaller()
    {
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));

        QVariant picked;
        bool finished = false;
        // The coroutine captures locals by reference; running keeps it alive until the end of the
        // test.
        auto caller = [&]() -> QCoro::Task<> {
            picked = co_await router.pushNamed(QStringLiteral("templates"));
            finished = true;
        };
        auto running = caller();
        // The caller is suspended on the pushed page.
        QVERIFY(!finished);
        QVERIFY(router.pop(QStringLiteral("template-7")));
        // pop resumes the caller before it returns, with the value it was given.
        QVERIFY(finished);
        QCOMPARE(picked, QVariant(QStringLiteral("template-7")));

        auto withoutValue = router.pushNamed(QStringLiteral("settings"));
        QVERIFY(router.pop());
        QVERIFY(withoutValue.isReady());
        // pop without a value gives the caller an invalid QVariant.
        QVERIFY(!QCoro::waitFor(withoutValue).isValid());

        // Pages closed by `go` or replaced give their callers no value.
        auto first = router.pushNamed(QStringLiteral("settings"));
        auto second = router.pushNamed(QStringLiteral("about"));
        router.go(QStringLiteral("/works"));
        QVERIFY(first.isReady() && second.isReady());
        // Pages closed by go finish their callers at once with no value.
        QVERIFY(!QCoro::waitFor(first).isValid());

        auto login = router.pushNamed(QStringLiteral("login"));
        auto bind = router.pushReplacementNamed(router.rootStack().last().key, QStringLiteral("bindPhone"));
        // The replaced login page's caller finishes at once with no value, while the new page's
        // caller waits for its pop.
        QVERIFY(login.isReady());
        QVERIFY(!QCoro::waitFor(login).isValid());
        QCOMPARE(router.location(), QStringLiteral("/bind-phone"));
        QVERIFY(router.pop(true));
        QCOMPARE(QCoro::waitFor(bind), QVariant(true));

        QCOMPARE(router.location(), QStringLiteral("/works"));
        // Only the shell remains, so there is nothing to pop and pop reports false.
        QVERIFY(!router.canPop());
        QVERIFY(!router.pop());
    }

    // A page replaces or pops itself, never what was opened over it: covered, it changes nothing
    // and the replacement's caller hears at once that nothing came.
    void aPageReplacesAndPopsOnlyItself_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("covered");
        for (const char *how : {"replace", "pop"}) {
            QTest::addRow("%s, on top", how) << QString::fromLatin1(how) << false;
            QTest::addRow("%s, covered", how) << QString::fromLatin1(how) << true;
        }
    }
    void aPageReplacesAndPopsOnlyItself()
    {
        QFETCH(QString, how);
        QFETCH(bool, covered);
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto login = router.pushNamed(QStringLiteral("login"));
        // The login page's key; it sits at index 1, right above the shell.
        const quint64 page = router.rootStack().last().key;
        if (covered) {
            const QMap<QString, QString> document{{QStringLiteral("name"), QStringLiteral("user_agreement")}};
            [[maybe_unused]] auto terms = router.pushNamed(QStringLiteral("markdown"), {}, document);
        }
        const QList<RoutePage> before = router.rootStack();
        if (how == QLatin1String("replace")) {
            auto replaced = router.pushReplacementNamed(page, QStringLiteral("about"));
            // When covered, the replacement's task is ready at once with nothing, and no page
            // changes.
            QCOMPARE(replaced.isReady(), covered);
        } else {
            // popPage reports false when the page is covered and leaves it in place.
            QCOMPARE(router.popPage(page), !covered);
        }
        if (covered) {
            QCOMPARE(router.rootStack().size(), before.size());
            QCOMPARE(router.rootStack().last().key, before.last().key);
            QCOMPARE(router.rootStack()[1].key, page);
        } else {
            QVERIFY(!router.hasPage(page));
            const QString left = how == QLatin1String("replace") ? QStringLiteral("/about") : QStringLiteral("/home");
            QCOMPARE(router.location(), left);
        }
    }

    // The events a popup observer relies on: home once when the shell first shows, profile once
    // when its tab first opens, dubbing on every push and pop, nothing for built tabs.
    void observerEventsInOrder()
    {
        QStringList log;
        Router router(QStringLiteral("/"), {std::make_shared<RecordingObserver>(log)});
        // Building the router already reports the splash push.
        QCOMPARE(log, QStringList{"push:splash:-"});

        log.clear();
        router.go(QStringLiteral("/home"));
        // Shell first (unnamed), then splash removed, then the home tab's first page, with no page
        // below on its own stack.
        QCOMPARE(log, (QStringList{"push:null:-", "remove:splash", "push:home:-"}));

        log.clear();
        // Opening the profile tab for the first time builds its page.
        router.goBranch(3);
        QCOMPARE(log, QStringList{"push:profile:-"});

        log.clear();
        router.goBranch(0);
        router.goBranch(3);
        router.go(QStringLiteral("/home"));
        // Tabs already built report nothing when switched to again.
        QCOMPARE(log, QStringList{});

        for (int i = 0; i < 2; ++i) {
            log.clear();
            [[maybe_unused]] auto editor = router.pushNamed(QStringLiteral("dubbing"));
            QVERIFY(router.pop());
            // dubbing goes on the root stack over the shell, so its page below is the unnamed
            // shell page.
            QCOMPARE(log, (QStringList{"push:dubbing:null", "pop:dubbing:null"}));
        }

        log.clear();
        [[maybe_unused]] auto login = router.pushNamed(QStringLiteral("login"));
        [[maybe_unused]] auto bind =
            router.pushReplacementNamed(router.rootStack().last().key, QStringLiteral("bindPhone"));
        router.go(QStringLiteral("/home"));
        // go back to the home tab closes the bind-phone page that replaced login, reported as a
        // removal.
        QCOMPARE(log, (QStringList{"push:login:null", "replace:bindPhone:login", "remove:bindPhone"}));

        // Leaving the shell ends its tab stacks; coming back builds them afresh.
        log.clear();
        router.go(QStringLiteral("/login"));
        router.go(QStringLiteral("/profile"));
        // Only the target profile tab is built on return; home is not reported.
        QCOMPARE(log, (QStringList{"push:login:-", "remove:null", "push:null:-", "remove:login", "push:profile:-"}));
    }

    void observersAreToldInRegistrationOrder()
    {
        QStringList log;
        Router router(QStringLiteral("/"), {std::make_shared<RecordingObserver>(log, QStringLiteral("first ")),
                                            std::make_shared<RecordingObserver>(log, QStringLiteral("second "))});
        // Each event reaches the observers in the order they were given to the router.
        QCOMPARE(log, (QStringList{"first push:splash:-", "second push:splash:-"}));
    }

    void pageControlFollowsTheNavigation()
    {
        PageControl pageControl;
        Router router(QStringLiteral("/"), {std::make_shared<RouteNavigatorObserver>(pageControl)});
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto editor = router.pushNamed(QStringLiteral("dubbing"));
        using Names = QList<std::optional<QString>>;
        // The list has the unnamed shell page, the home tab page and the pushed page.
        QCOMPARE(pageControl.pageList(), (Names{std::nullopt, QStringLiteral("home"), QStringLiteral("dubbing")}));
        QCOMPARE(pageControl.currentPageName(), QStringLiteral("dubbing"));

        router.pop();
        QCOMPARE(pageControl.pageList(), (Names{std::nullopt, QStringLiteral("home")}));
        // The page below (the shell's own page) has no name to resume.
        QCOMPARE(pageControl.currentPageName(), std::nullopt);

        pageControl.onPageResume(QStringLiteral("home"));
        // Only names in the list change the current page.
        pageControl.onPageEnd(QStringLiteral("settings")); // not in the list: nothing changes
        QCOMPARE(pageControl.currentPageName(), QStringLiteral("home"));
    }

    // What the view mirrors: kept pages, removed pages and added pages of each change.
    void rootChangesDescribeTheDifference()
    {
        Router router(QStringLiteral("/"), {});
        QStringList changes;
        connect(&router, &Router::rootStackChanged, this,
                [&](int kept, const QList<RoutePage> &removed, const QList<RoutePage> &added) {
                    const auto names = [](const QList<RoutePage> &pages) {
                        QStringList list;
                        for (const RoutePage &page : pages)
                            list << (page.isShell ? QStringLiteral("shell") : page.name.value_or(QStringLiteral("?")));
                        return list.join(u',');
                    };
                    changes << QStringLiteral("%1|%2|%3").arg(kept).arg(names(removed), names(added));
                });
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto settings = router.pushNamed(QStringLiteral("settings"));
        [[maybe_unused]] auto about = router.pushNamed(QStringLiteral("about"));
        router.go(QStringLiteral("/device"));
        router.goBranch(1);
        // Each entry is kept|removed|added. Going to /device keeps the shell and removes both
        // pushed pages without adding any, and goBranch adds no fifth entry because the root stack
        // does not change.
        QCOMPARE(changes, (QStringList{"0|splash|shell", "1||settings", "2||about", "1|settings,about|"}));
        QCOMPARE(router.location(), QStringLiteral("/works"));
    }

    void backRequests()
    {
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        // With only the shell there is nothing to go back to, so the request is not handled.
        QVERIFY(!router.handleBack()); // the shell alone: nothing to go back to

        [[maybe_unused]] auto settings = router.pushNamed(QStringLiteral("settings"));
        QStringList calls;
        QObject dialog;
        auto *screen = new QObject;
        router.addBackInterceptor(screen, [&] { calls << "screen"; return false; });
        // The newest interceptor is asked first; returning true consumes the back request, so the
        // older one is not called.
        const int dialogId = router.addBackInterceptor(&dialog, [&] { calls << "dialog"; return true; });

        QVERIFY(router.handleBack());
        QCOMPARE(calls, QStringList{"dialog"});
        QCOMPARE(router.location(), QStringLiteral("/settings"));

        router.removeBackInterceptor(dialogId);
        // With the dialog removed, the screen interceptor is called but returns false, so the
        // router pops settings.
        QVERIFY(router.handleBack());
        QCOMPARE(calls, (QStringList{"dialog", "screen"}));
        QCOMPARE(router.location(), QStringLiteral("/home"));

        // Deleting the owner removes its interceptor: no call is added and about is popped.
        delete screen;
        [[maybe_unused]] auto about = router.pushNamed(QStringLiteral("about"));
        QVERIFY(router.handleBack());
        QCOMPARE(calls.size(), 2);
        QCOMPARE(router.location(), QStringLiteral("/home"));
    }

    // One question at a time: a navigation asked for while a page is asked about leaving is
    // dropped, never run later; the answer makes only the navigation it was asked for.
    void aNavigationWhileAskedIsDropped()
    {
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto editor = router.pushNamed(QStringLiteral("dubbing"));
        Guarded page(router);
        // go asks the guarded dubbing page before leaving.
        router.go(QStringLiteral("/works"));
        QVERIFY(router.isAsking());
        // Both calls come while the question is open and are dropped.
        router.popToFirst();
        auto replaced = router.pushReplacementNamed(router.rootStack().last().key, QStringLiteral("about"));
        QVERIFY(replaced.isReady()); // its caller learns at once that nothing came
        QCOMPARE(page.asked, 1);
        page.answer->complete(true);
        // Waits in the event loop until the router has acted on the answer.
        QVERIFY(spinUntil([&] { return !router.isAsking(); }));
        QCOMPARE(router.location(), QStringLiteral("/works"));
        // Only go /works ran, leaving the shell alone on the root stack.
        QCOMPARE(router.rootStack().size(), 1);
        // The dropped navigations never asked again.
        QCOMPARE(page.asked, 1);
    }

    // Pages pushed while a page is asked (a login for a lost sign-in) drop the navigation even
    // when the answer lets go: it would close them. The page stays, nothing of its leaving starts.
    void aNavigationOverPagesOpenedSinceIsDropped_data()
    {
        QTest::addColumn<QString>("navigation");
        QTest::newRow("pop") << "pop";
        QTest::newRow("go") << "go";
        QTest::newRow("popToFirst") << "popToFirst";
    }
    void aNavigationOverPagesOpenedSinceIsDropped()
    {
        QFETCH(QString, navigation);
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto editor = router.pushNamed(QStringLiteral("dubbing"));
        Guarded page(router);
        if (navigation == QLatin1String("pop"))
            router.pop();
        else if (navigation == QLatin1String("go"))
            router.go(QStringLiteral("/works"));
        else
            router.popToFirst();
        // A login page pushed over the guarded page while it is being asked.
        [[maybe_unused]] auto login = router.pushNamed(QStringLiteral("login"));
        page.answer->complete(true);
        QVERIFY(spinUntil([&] { return !router.isAsking(); }));
        // Shell, dubbing and login stay: the navigation was dropped even though the answer let go.
        QCOMPARE(router.rootStack().size(), 3);
        QVERIFY(router.location().startsWith(QStringLiteral("/login")));
        QVERIFY(router.hasPage(page.key));
        // No leave work started, so a window close would not wait.
        QVERIFY(!router.isClosingWindow());
        // The next way out asks again.
        router.pop();
        // The first pop closes the unguarded login; the second reaches dubbing and asks again.
        router.pop();
        QCOMPARE(page.asked, 2);
        // Answering stay leaves no question open when the test ends.
        page.answer->complete(false);
        QVERIFY(spinUntil([&] { return !router.isAsking(); }));
    }

    // Two pages with something to lose are asked top first; a stay from either keeps both and
    // every stack as it was. Once both let go the navigation runs, and their work with it.
    void everyGuardedPageIsAsked_data()
    {
        QTest::addColumn<bool>("topLeaves");
        QTest::addColumn<bool>("lowerLeaves");
        QTest::newRow("both leave") << true << true;
        QTest::newRow("top stays") << false << true;
        QTest::newRow("lower stays") << true << false;
    }
    void everyGuardedPageIsAsked()
    {
        QFETCH(bool, topLeaves);
        QFETCH(bool, lowerLeaves);
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto editor = router.pushNamed(QStringLiteral("dubbing"));
        Guarded lower(router);
        [[maybe_unused]] auto send = router.pushNamed(QStringLiteral("deviceSend"));
        Guarded top(router);
        const QList<RoutePage> before = router.rootStack();
        // Leaving the pushed pages for a tab asks the guarded pages top first: the top one is
        // asked, the lower one not yet.
        router.goBranch(3);
        QCOMPARE(top.asked, 1);
        QCOMPARE(lower.asked, 0);
        top.answer->complete(topLeaves);
        // When the top page stays, the lower page is never asked, so the wait ends at once.
        QVERIFY(spinUntil([&] { return !topLeaves || lower.asked == 1; }));
        if (topLeaves)
            lower.answer->complete(lowerLeaves);
        QVERIFY(spinUntil([&] { return !router.isAsking(); }));
        const bool leaves = topLeaves && lowerLeaves;
        QCOMPARE(router.location(), leaves ? QStringLiteral("/profile") : QStringLiteral("/device-send"));
        // A stay from either page leaves the whole root stack as it was; leaving keeps only the
        // shell.
        QCOMPARE(router.rootStack().size(), leaves ? 1 : before.size());
        top.work->complete(true);
        lower.work->complete(true);
        // The work runs only when the navigation went through; otherwise workEnded stays false
        // even after its completer is completed.
        QVERIFY(spinUntil([&] { return top.workEnded == leaves && lower.workEnded == leaves; }));
    }

    // What leaving started runs on by itself; a window's close while it runs waits for it, says
    // so, takes the close again without asking, and goes through once it has ended.
    void aCloseWaitsForWorkAnEarlierLeaveStarted()
    {
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/home"));
        [[maybe_unused]] auto editor = router.pushNamed(QStringLiteral("dubbing"));
        Guarded page(router);
        int closes = 0;
        connect(&router, &Router::closeWindow, this, [&] { ++closes; });
        // Back on the guarded page asks it, and the back request counts as handled.
        QVERIFY(router.handleBack());
        page.answer->complete(true);
        QVERIFY(spinUntil([&] { return !router.isAsking(); }));
        // The page is gone but its work is still running.
        QCOMPARE(router.location(), QStringLiteral("/home"));
        QVERIFY(!router.isClosingWindow());
        // The close is held back while the work runs, and the router shows the text from the
        // answer.
        QVERIFY(router.interceptWindowClose());
        QVERIFY(router.isClosingWindow());
        QCOMPARE(router.closingWindowText(), QStringLiteral("正在保存…"));
        // A second close is also held back and does not ask the page again.
        QVERIFY(router.interceptWindowClose());
        QCOMPARE(closes, 0);
        page.work->complete(true);
        // When the work ends, the router emits closeWindow once by itself.
        QVERIFY(spinUntil([&] { return closes == 1; }));
        QVERIFY(!router.isClosingWindow());
        // With nothing running, a close is no longer held back.
        QVERIFY(!router.interceptWindowClose());
        QCOMPARE(page.asked, 1);
    }

    void locationIsTextOfTheVisiblePage()
    {
        Router router(QStringLiteral("/"), {});
        router.go(QStringLiteral("/profile"));
        QCOMPARE(router.location(), QStringLiteral("/profile"));
        [[maybe_unused]] auto help = router.push(QStringLiteral("/help?tab=tallibox"));
        // The location keeps the query of the visible page.
        QCOMPARE(router.location(), QStringLiteral("/help?tab=tallibox"));
        [[maybe_unused]] auto login = router.pushNamed(QStringLiteral("login"));
        QVERIFY(router.location().contains(QStringLiteral("/login")));
        router.pop();
        router.pop();
        // Both pushed pages closed, the location is again the profile tab's.
        QCOMPARE(router.location(), QStringLiteral("/profile"));
    }
};

QTEST_MAIN(TestRouter)
#include "test_router.moc"
