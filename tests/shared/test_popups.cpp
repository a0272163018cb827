/*
 * Tests the popup feature against a fake HTTP service: parsing the popup list, the route observer
 * that turns page entries and exits into checks, the manager's per-name display stamps and
 * intervals, delayed one-by-one display, and the actions a popup dialog runs. PopupFixture builds
 * on AppFixture and swaps the toaster, dialog, URL and login services for fakes through container
 * overrides. It also offers helpers that read back the popup requests made and the popup dialogs
 * shown. Manager tests call init() first, script answers per page and event, then drive the router
 * or call check() and inspect the fakes. Dialog tests build a PopupDialogState directly and await
 * handleAction().
 */
#include "shared/core/route_table.h"
#include "shared/core/router.h"
#include "shared/popup/popup_api_service.h"
#include "shared/popup/popup_dialog.h"
#include "shared/popup/popup_manager.h"
#include "shared/popup/popup_route_observer.h"
#include "shared/providers/app_setting_provider.h"
#include "shared/providers/global_providers.h"
#include "shared/services/app_preferences.h"
#include "shared/services/customer_service.h"
#include "shared/services/dialog_service.h"
#include "shared/services/login_launcher.h"
#include "shared/services/toaster.h"
#include "shared/services/url_launcher.h"
#include "support/app_fixture.h"
#include "support/fake_dialog_service.h"
#include "support/fake_launchers.h"
#include "support/fake_profile_routes.h"
#include "support/fake_toaster.h"

#include <QJsonArray>

using namespace std::chrono_literals;

namespace {

// Endpoint the popup list is fetched from; page and event travel as query parameters, which
// asked() and readsThePopupList read back.
const QString kPopupsPath = QStringLiteral("/api/v1/config/popups");

// Builds one entry with the two fields the parser requires, a name and an image URL derived from
// it, then lays the extra fields over it; since QJsonObject::insert overwrites, an extra key named
// name or image_url replaces the default.
QJsonObject popupJson(const QString &name, const QJsonObject &extra = {})
{
    QJsonObject popup{{"name", name}, {"image_url", "https://img.example.com/" + name + ".png"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        popup.insert(it.key(), it.value());
    return popup;
}

// Fields are initialised in declaration order before the constructor body runs, so every fake
// exists by the time it is registered; popupRoutes installs scripted popup answers on the
// inherited fake service.
struct PopupFixture : AppFixture {
    FakeProfileRoutes *popupRoutes = FakeProfileRoutes::install(service);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeUrlLauncher> launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeLoginLauncher> login = std::make_shared<FakeLoginLauncher>();

    PopupFixture()
    {
        // The overrides are made before any test reads a provider, so the manager and dialogs that
        // read these providers later get the fakes.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<UrlLauncher>(urlLauncherProvider, launcher);
        container.overrideWith<LoginLauncher>(loginLauncherProvider, login);
    }

    Router &router() { return container.read(routerProvider); }
    PopupManager &manager() { return container.read(popupManagerProvider); }
    AppPreferences &preferences() { return container.read(appPreferencesProvider); }
    // init() must come before check(): warnsBeforeInit shows that a check on an uninitialised
    // manager sends no request and only logs.
    void init() { manager().init(api(), preferences()); }
    // Every direct check() runs against this root context; aGoneNavigatorStopsTheCheck builds a
    // tab context instead.
    PopupContext root() { return PopupContext::of(&router(), -1); }

    // page/event of every popup request so far.
    QStringList asked() const
    {
        // Formats each popup request in the order sent, so a GET with page=home and event=enter
        // yields home/enter.
        QStringList out;
        for (const FakeRequest &r : service.requests("GET", kPopupsPath))
            out << r.queryValue(QStringLiteral("page")) + u'/' + r.queryValue(QStringLiteral("event"));
        return out;
    }
    // Lets deferred checks and their requests run. The requests travel through the network stack's
    // own thread, so a fixed number of event-loop turns is not enough: wait for the count asked for.
    bool askedReaches(qsizetype count)
    {
        // Uses >= so an extra later request does not stall the wait; exact lists are checked
        // afterwards through asked(). Callers wrap the result in QVERIFY, so a count never reached
        // fails the test.
        return spinUntil([&] { return asked().size() >= count; });
    }
    void settle()
    {
        // Up to twenty turns of at most 5 ms each, about 100 ms, waiting for no condition; used
        // where a test must show that nothing more happens.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    int popupsShown() const
    {
        int n = 0;
        // Counts only dialogs whose component file is PopupDialog.qml, so other dialogs the fake
        // records do not change the count.
        for (const FakeDialogService::Shown &s : dialogs->shown) {
            if (s.args.value(QStringLiteral("component")).toUrl().fileName() == QLatin1String("PopupDialog.qml"))
                ++n;
        }
        return n;
    }
    void check(const QString &page = QStringLiteral("home"), const QString &event = QStringLiteral("enter"))
    {
        // Blocks until the check finishes, show delays included, so assertions after it see the
        // final state; tests that act during a delay start the coroutine themselves.
        QCoro::waitFor(manager().check(root(), page, event));
    }
};

} // namespace

// Each data-driven slot pairs with a _data function filling the QTest table, and every row builds
// a fresh fixture, so no state carries between rows.
class TestPopups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsThePopupList_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("popups"); // -1: the call fails
        // Row two also checks conversion: a delay of 2.9 seconds comes back as 2, the fraction
        // dropped rather than rounded, and the interval absent from the JSON defaults to 24 hours.
        QTest::newRow("two") << QByteArray("[{\"name\":\"a\",\"image_url\":\"https://x/a.png\"},{\"name\":\"b\",\"image_url\":\"https://x/b.png\",\"show_delay_seconds\":2.9,\"force\":true}]") << 2;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        // An empty body with status 200 counts as zero popups, not as an error.
        QTest::newRow("empty body") << QByteArray() << 0;
        // A single malformed element fails the whole call rather than being skipped: this row has
        // one good element yet expects failure.
        QTest::newRow("no image_url") << QByteArray("[{\"name\":\"a\",\"image_url\":\"https://x/a.png\"},{\"name\":\"b\"}]") << -1;
        QTest::newRow("name as a number") << QByteArray("[{\"name\":1,\"image_url\":\"https://x/a.png\"}]") << -1;
        QTest::newRow("force as text") << QByteArray("[{\"name\":\"a\",\"image_url\":\"https://x/a.png\",\"force\":\"true\"}]") << -1;
        QTest::newRow("not an array") << QByteArray("{\"name\":\"a\",\"image_url\":\"https://x/a.png\"}") << -1;
    }
    void readsThePopupList()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, popups);
        PopupFixture f;
        // Answers the next GET with the bytes as given, so malformed JSON reaches the parser
        // unchanged.
        f.service.rawNext("GET", kPopupsPath, 200, body, {{"Content-Type", "application/json"}});
        PopupApiService api(f.api());
        const ApiResult<QList<PopupInfo>> result = awaitTask(api.getPopups(QStringLiteral("home"), QStringLiteral("enter")));
        QCOMPARE(result.isOk(), popups >= 0);
        if (popups >= 0)
            QCOMPARE(result.value().size(), popups);
        if (popups == 2) {
            QCOMPARE(result.value()[1].showDelaySeconds, 2);
            QVERIFY(result.value()[1].force);
            QCOMPARE(result.value()[0].popupIntervalHours, 24);
        }
        // value(0) yields a default request if none was sent, so the query checks then fail
        // instead of indexing past the end; they pass in failing rows too, as the request goes out
        // before the answer is read.
        const FakeRequest request = f.service.requests("GET", kPopupsPath).value(0);
        QCOMPARE(request.queryValue(QStringLiteral("page")), QStringLiteral("home"));
        QCOMPARE(request.queryValue(QStringLiteral("event")), QStringLiteral("enter"));
    }

    void observerTurnsPagesIntoEvents()
    {
        PopupFixture f;
        f.init();
        f.router().go(QStringLiteral("/home"));
        // The first navigation to /home produces exactly one home/enter request.
        QVERIFY(f.askedReaches(1));
        QCOMPARE(f.asked(), QStringList{QStringLiteral("home/enter")});

        // Tab switches trigger nothing; the profile tab only the first time it is built. A check
        // wrongly started by a switch would be asked before the one awaited next.
        f.router().goBranch(1);
        f.router().goBranch(0);
        // Branch 3 is the profile tab: its first build adds profile/enter, hence the wait for two
        // requests.
        f.router().goBranch(3);
        QVERIFY(f.askedReaches(2));
        // Returning to the already built profile tab must ask nothing; settle() gives a stray
        // request time to appear in the final list.
        f.router().goBranch(0);
        f.router().goBranch(3);
        f.settle();

        // The editor: enter and exit each time.
        for (int i = 0; i < 2; ++i) {
            // The handle is held for the loop body; each push of the editor asks dubbing/enter and
            // each pop dubbing/exit, so the two passes wait for requests 3, 4, then 5, 6.
            [[maybe_unused]] auto editor = f.router().pushNamed(QStringLiteral("dubbing"));
            QVERIFY(f.askedReaches(3 + 2 * i));
            f.router().pop();
            QVERIFY(f.askedReaches(4 + 2 * i));
        }
        // A replacement triggers nothing; leaving the page that replaced is an exit.
        [[maybe_unused]] auto help = f.router().pushNamed(QStringLiteral("help"));
        // The key of the top entry is the help page, so dubbing takes its place with no enter; the
        // pop afterwards leaves dubbing and asks dubbing/exit as the seventh request.
        [[maybe_unused]] auto replaced =
            f.router().pushReplacementNamed(f.router().rootStack().last().key, QStringLiteral("dubbing"));
        f.settle();
        f.router().pop();
        QVERIFY(f.askedReaches(7));
        f.settle();
        // The full ordered list rules out any extra or misplaced request.
        QCOMPARE(f.asked(), (QStringList{QStringLiteral("home/enter"), QStringLiteral("profile/enter"),
                                         QStringLiteral("dubbing/enter"), QStringLiteral("dubbing/exit"),
                                         QStringLiteral("dubbing/enter"), QStringLiteral("dubbing/exit"),
                                         QStringLiteral("dubbing/exit")}));
    }

    void warnsBeforeInit()
    {
        // No init() here: popups are scripted, but the test expects zero requests, a single
        // warning line and no dialog.
        PopupFixture f;
        f.popupRoutes->setPopups(QStringLiteral("home"), QStringLiteral("enter"), QJsonArray{popupJson("a")});
        f.check();
        QCOMPARE(f.service.count("GET", kPopupsPath), 0);
        // The exact log text is matched, so rewording the manager's warning breaks this test.
        QCOMPARE(f.logLines.filter(QStringLiteral("PopupManager 未初始化，跳过弹窗检查")).size(), 1);
        QCOMPARE(f.popupsShown(), 0);
    }

    void showsAtMostOncePerUtcDay_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QDateTime>("second");
        QTest::addColumn<bool>("shownAgain");
        // Times straddle UTC midnight: the first show is at 23:00 on the 5th, sameDay comes 30
        // minutes later, nextDay 90 minutes later but past midnight.
        const QDateTime sameDay(QDate(2026, 1, 5), QTime(23, 30), Qt::UTC);
        const QDateTime nextDay(QDate(2026, 1, 6), QTime(0, 30), Qt::UTC);
        const QDateTime twoDays(QDate(2026, 1, 7), QTime(0, 30), Qt::UTC);
        QTest::newRow("default, same UTC day") << QJsonObject{} << sameDay << false;
        QTest::newRow("default, next UTC day") << QJsonObject{} << nextDay << true;
        // Intervals below 24 act as 24, so a 1-hour interval still blocks a show 30 minutes later
        // on the same UTC day.
        QTest::newRow("interval 1 behaves like 24") << QJsonObject{{"popup_interval_hours", 1}} << sameDay << false;
        // With 48 hours, 00:30 on the 6th is blocked while 00:30 on the 7th shows, though only
        // 25.5 hours separate it from 23:00 on the 5th: the interval is counted in UTC days, not
        // elapsed hours.
        QTest::newRow("interval 48, next day") << QJsonObject{{"popup_interval_hours", 48}} << nextDay << false;
        QTest::newRow("interval 48, two days") << QJsonObject{{"popup_interval_hours", 48}} << twoDays << true;
        // An interval of 0 and force both let the popup show again 30 minutes later.
        QTest::newRow("interval 0") << QJsonObject{{"popup_interval_hours", 0}} << sameDay << true;
        QTest::newRow("force") << QJsonObject{{"force", true}} << sameDay << true;
    }
    void showsAtMostOncePerUtcDay()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QDateTime, second);
        QFETCH(bool, shownAgain);
        PopupFixture f;
        f.init();
        f.popupRoutes->setPopups(QStringLiteral("home"), QStringLiteral("enter"), QJsonArray{popupJson("promo", extra)});
        // The fake clock drives both the stamp written and the interval test.
        f.clock.setNow(QDateTime(QDate(2026, 1, 5), QTime(23, 0), Qt::UTC));
        f.check();
        QCOMPARE(f.popupsShown(), 1);
        // The stored stamp is hourStamp of the show time in epoch milliseconds; value_or(-1) makes
        // a missing stamp fail the comparison.
        QCOMPARE(f.preferences().popupStamp(QStringLiteral("promo")).value_or(-1), PopupManager::hourStamp(f.clock.now().toMSecsSinceEpoch()));
        f.clock.setNow(second);
        f.check();
        QCOMPARE(f.popupsShown(), shownAgain ? 2 : 1);
        // The popup dialog is shown with back-dismissal off; only the last recorded dialog is
        // checked.
        QVERIFY(!f.dialogs->shown.last().acceptsBack);
    }

    void stampsLiveInTheirOwnNamespace()
    {
        PopupFixture f;
        f.init();
        // Preset keys that share names with the popups below; their values must survive the shows
        // untouched.
        f.prefs->setValue(QStringLiteral("USER_TERM_AGREED"), true);
        f.prefs->setValue(QStringLiteral("theme_mode"), QStringLiteral("dark"));
        f.prefs->setValue(QStringLiteral("LAST_UPDATE_SHOW_TIME"), 20000);
        f.popupRoutes->setPopups(QStringLiteral("home"), QStringLiteral("enter"),
                                 QJsonArray{popupJson("USER_TERM_AGREED"), popupJson("theme_mode"),
                                            popupJson("LAST_UPDATE_SHOW_TIME"), popupJson("a/b")});
        // All four show, so the preset keys with the same names do not count as stamps.
        f.check();
        QCOMPARE(f.popupsShown(), 4);
        QCOMPARE(f.prefs->getBool(QStringLiteral("USER_TERM_AGREED")).value_or(false), true);
        QCOMPARE(f.prefs->getString(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("dark"));
        QCOMPARE(f.prefs->getInt(QStringLiteral("LAST_UPDATE_SHOW_TIME")).value_or(0), 20000);
        // The stamp for a/b lives under popup_stamp/a%2Fb, slash escaped, and nothing is written
        // at the bare key a/b.
        QVERIFY(f.prefs->getInt(QStringLiteral("popup_stamp/a%2Fb")).has_value());
        QVERIFY(!f.prefs->getInt(QStringLiteral("a/b")).has_value());
        QVERIFY(f.prefs->getInt(QStringLiteral("popup_stamp/theme_mode")).has_value());
        // A stamp that is not a number counts as never shown.
        f.prefs->setValue(QStringLiteral("popup_stamp/theme_mode"), QStringLiteral("soon"));
        f.check();
        // Only theme_mode shows again, taking the total from 4 to 5; the other three stamps still
        // hold at the same clock time.
        QCOMPARE(f.popupsShown(), 5);
    }

    void showsOneAfterAnotherAfterTheDelay()
    {
        PopupFixture f;
        f.init();
        // Keeps each shown dialog open until closeHeld() closes it, so the test can see the second
        // popup wait for the first.
        f.dialogs->holdCustomDialogs = true;
        f.popupRoutes->setPopups(QStringLiteral("dubbing"), QStringLiteral("enter"),
                                 QJsonArray{popupJson("first", {{"show_delay_seconds", 3}}), popupJson("second")});
        f.router().go(QStringLiteral("/home"));
        // A page the observer ignores, so this check is the only one.
        [[maybe_unused]] auto page = f.router().pushNamed(QStringLiteral("help"));
        bool done = false;
        // Takes fixture and flag as parameters rather than captures, so the coroutine frame holds
        // its own references; done tells the test when check() has returned.
        auto run = [](PopupFixture &f, bool &done) -> QCoro::Task<> {
            co_await f.manager().check(f.root(), QStringLiteral("dubbing"), QStringLiteral("enter"));
            done = true;
        };
        // The task starts at once and runs to its first suspension; the test then moves it on
        // through the fake clock and dialog closes.
        auto running = run(f, done);
        // The first stamp is stored before its delay, the second not yet.
        QVERIFY(spinUntil([&] { return f.preferences().popupStamp(QStringLiteral("first")).has_value(); }));
        QVERIFY(!f.preferences().popupStamp(QStringLiteral("second")).has_value());
        // The user leaves the page during the delay: the popup still shows, over the page below.
        f.router().pop();
        // 2900 ms is 100 ms short of the 3-second delay, so nothing shows yet; the next 100 ms
        // reaches it exactly.
        f.clock.advance(2900ms);
        QCOMPARE(f.popupsShown(), 0);
        f.clock.advance(100ms);
        QVERIFY(spinUntil([&] { return f.popupsShown() == 1; }));
        f.settle();
        QCOMPARE(f.popupsShown(), 1); // the second waits for the first to close
        QVERIFY(f.dialogs->closeHeld());
        QVERIFY(spinUntil([&] { return f.popupsShown() == 2; }));
        // check() has not returned while the second popup is open, so the manager awaits each
        // dialog in turn.
        QVERIFY(!done);
        QVERIFY(f.dialogs->closeHeld());
        QVERIFY(spinUntil([&] { return done; }));
    }

    void aGoneNavigatorStopsTheCheck()
    {
        PopupFixture f;
        f.init();
        f.popupRoutes->setPopups(QStringLiteral("profile"), QStringLiteral("enter"),
                                 QJsonArray{popupJson("late", {{"show_delay_seconds", 3}})});
        f.router().go(QStringLiteral("/profile"));
        const PopupContext tab = PopupContext::of(&f.router(), 3);
        // Branch 3, the profile tab, is mounted once /profile is shown.
        QVERIFY(tab.isMounted());
        // The observer's own check of the profile tab is the one under test.
        QVERIFY(spinUntil([&] { return f.preferences().popupStamp(QStringLiteral("late")).has_value(); }));
        f.router().go(QStringLiteral("/login")); // the shell and its tabs are gone
        QVERIFY(!tab.isMounted());
        // Advancing past the 3-second delay lets the sleeping check resume; with its tab unmounted
        // it shows nothing.
        f.clock.advance(3s);
        f.settle();
        QCOMPARE(f.popupsShown(), 0);
        // Only the observer's one request is expected; leaving for /login sends no further popup
        // request.
        QCOMPARE(f.asked(), QStringList{QStringLiteral("profile/enter")});
    }

    void anUnreadableAnswerShowsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no image_url") << 200 << QByteArray("[{\"name\":\"ok\",\"image_url\":\"https://x/a.png\"},{\"name\":\"bad\"}]");
        QTest::newRow("name as a number") << 200 << QByteArray("[{\"name\":7,\"image_url\":\"https://x/a.png\"}]");
        QTest::newRow("force as text") << 200 << QByteArray("[{\"name\":\"ok\",\"image_url\":\"https://x/a.png\",\"force\":\"yes\"}]");
        QTest::newRow("not an array") << 200 << QByteArray("{\"popups\":[]}");
        QTest::newRow("empty body") << 200 << QByteArray();
        // Besides malformed bodies, a 500 reply also shows nothing.
        QTest::newRow("server error") << 500 << QByteArray("{\"error\":{\"type\":\"internal_server_error\"}}");
    }
    void anUnreadableAnswerShowsNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        PopupFixture f;
        f.init();
        f.popupRoutes->setPopupsReply(QStringLiteral("home"), QStringLiteral("enter"),
                                      FakeReply::raw(status, body, {{"Content-Type", "application/json"}}));
        f.check();
        QCOMPARE(f.popupsShown(), 0);
        // The well-formed entry named ok gets no stamp either, so a bad element discards the whole
        // list before anything is stamped.
        QVERIFY(!f.preferences().popupStamp(QStringLiteral("ok")).has_value());
    }

    void allowlistedPagesNeedNoArgument()
    {
        PopupFixture f;
        // The routes a service may open ("jump_page@", banners) need nothing but their location.
        for (const RouteDefinition &entry : f.router().routes()) {
            if (!entry.openFromService)
                continue;
            // Only routes flagged openFromService are checked; the loop skips every other route.
            const RouteDefinition *route = &entry;
            const QString name = route->name;
            // Routes without an argument parser need nothing and pass as they are.
            if (!route->parseArgs)
                continue;
            RouteInput input;
            // Each :name segment gets a fixed placeholder, so only path parameters are supplied; a
            // parser needing more returns no value and fails, reporting the route name.
            for (const QString &segment : route->path.split(u'/')) {
                if (segment.startsWith(u':'))
                    input.pathParameters.insert(segment.mid(1), QStringLiteral("user_agreement"));
            }
            QVERIFY2(route->parseArgs(input).has_value(), qPrintable(name));
        }
    }

    void runsTheAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<int>("logins");
        const QStringList none;
        // Columns: the action string, signed-in state, route name expected on top of the root
        // stack (empty for none), expected toasts, a log line expected once, the URL the launcher
        // should get, and login flows started.
        QTest::newRow("empty") << QString() << false << QString() << none << QString() << QString() << 0;
        QTest::newRow("web page") << QStringLiteral("jump_url@https://www.example.com/a") << false
                                  << QStringLiteral("webView") << none << QString() << QString() << 0;
        QTest::newRow("web page, nothing behind") << QStringLiteral("jump_url@") << false << QString() << none
                                                  << QString() << QString() << 0;
        // The web page says it cannot open it (and opens nothing).
        QTest::newRow("not a web address") << QStringLiteral("jump_url@javascript:alert(1)") << false
                                           << QStringLiteral("webView") << none << QString() << QString() << 0;
        // /my-works is pushed in the one signed-in row.
        QTest::newRow("page") << QStringLiteral("jump_page@/my-works") << true << QStringLiteral("myWorks") << none
                              << QString() << QString() << 0;
        QTest::newRow("page with query") << QStringLiteral("jump_page@/help?tab=tallibox") << false
                                         << QStringLiteral("help") << none << QString() << QString() << 0;
        // /login and /work-player are refused with the same unknown-action warning as a location
        // that is no path at all, and nothing is pushed.
        QTest::newRow("sign-in page refused") << QStringLiteral("jump_page@/login") << false << QString() << none
                                              << QStringLiteral("未知 popup action: jump_page@/login") << QString() << 0;
        QTest::newRow("page with a required argument") << QStringLiteral("jump_page@/work-player") << false << QString()
                                                       << none << QStringLiteral("未知 popup action: jump_page@/work-player")
                                                       << QString() << 0;
        QTest::newRow("unknown location") << QStringLiteral("jump_page@not a path") << false << QString() << none
                                          << QStringLiteral("未知 popup action: jump_page@not a path") << QString() << 0;
        // The works tab while signed out pushes nothing and starts one login flow instead.
        QTest::newRow("works tab signed out") << QStringLiteral("jump_page@/works") << false << QString() << none
                                              << QString() << QString() << 1;
        // No link in the settings: nothing built in stands in for it.
        QTest::newRow("customer service without a link")
            << QStringLiteral("jump_online_customer_service") << false << QString()
            << QStringList{QStringLiteral("联系微信客服失败，请确保您已经安装微信")} << QString() << QString() << 0;
        // Both mini-program actions toast and log a line, and open nothing through the URL
        // launcher.
        QTest::newRow("mini program") << QStringLiteral("jump_to_wechat_miniprogram") << false << QString()
                                      << QStringList{QStringLiteral("未检测到微信，无法打开小程序")}
                                      << QStringLiteral("[Popup] WeChat did not take") << QString() << 0;
        QTest::newRow("share mini program") << QStringLiteral("share_miniprogram_to_wechat") << false << QString()
                                            << QStringList{QStringLiteral("未检测到微信，无法打开小程序")}
                                            << QStringLiteral("[Popup] WeChat did not take") << QString() << 0;
        // The store action pushes, toasts, logs and opens nothing checked here.
        QTest::newRow("store") << QStringLiteral("jump_store_to_rate_app") << false << QString() << none << QString()
                               << QString() << 0;
        QTest::newRow("unknown") << QStringLiteral("jump_somewhere") << false << QString() << none
                                 << QStringLiteral("未知 popup action: jump_somewhere") << QString() << 0;
    }
    void runsTheAction()
    {
        QFETCH(QString, action);
        QFETCH(bool, signedIn);
        QFETCH(QString, pushed);
        QFETCH(QStringList, toasts);
        QFETCH(QString, warning);
        QFETCH(QString, opened);
        QFETCH(int, logins);
        PopupFixture f;
        if (signedIn)
            f.signedIn();
        // Starting at /home gives a root stack of one page, the size the non-pushing rows expect
        // at the end.
        f.router().go(QStringLiteral("/home"));
        PopupDialogState dialog;
        dialog.setContainer(&f.container);
        int closed = 0;
        // The closer only counts: every row expects exactly one close, and pushing rows only after
        // the pushed page is popped.
        dialog.setCloser([&] { ++closed; });
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.imageUrl = QStringLiteral("https://img.example.com/p.png");
        popup.action = action;
        dialog.setPopup(popup);
        bool done = false;
        auto run = [](PopupDialogState &d, bool &done) -> QCoro::Task<> {
            co_await d.handleAction();
            done = true;
        };
        auto running = run(dialog, done);
        // While the pushed page is on top the dialog stays open; popping it lets handleAction
        // finish and close.
        if (!pushed.isEmpty()) {
            QVERIFY(spinUntil([&] { return f.router().rootStack().size() > 1; }));
            QCOMPARE(f.router().rootStack().last().name.value_or(QString()), pushed);
            QCOMPARE(closed, 0); // the dialog stays under the page
            f.router().pop();
        }
        QVERIFY(spinUntil([&] { return done; }));
        QCOMPARE(closed, 1);
        if (pushed.isEmpty())
            QCOMPARE(f.router().rootStack().size(), 1);
        QCOMPARE(f.toaster->texts, toasts);
        if (!warning.isEmpty())
            QCOMPARE(f.logLines.filter(warning).size(), 1);
        // Only the first opened URL is compared, as text; no row expects one, so the launcher must
        // stay empty.
        QCOMPARE(f.launcher->opened.isEmpty() ? QString() : f.launcher->opened.first().toString(), opened);
        QCOMPARE(f.login->starts, logins);
    }

    void customerServiceRefusalToasts()
    {
        PopupFixture f;
        AppSetting settings;
        settings.wechatCustomerServiceLink = QStringLiteral("https://work.weixin.qq.com/kfid/k1");
        f.container.read(appSettingProvider).setState(settings);
        // The fake launcher reports the open as failed; the link is still recorded, and the
        // failure becomes one toast.
        f.launcher->answer = false;
        PopupDialogState dialog;
        dialog.setContainer(&f.container);
        dialog.setCloser([] {});
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.action = QStringLiteral("jump_online_customer_service");
        dialog.setPopup(popup);
        QCoro::waitFor(dialog.handleAction());
        QCOMPARE(f.launcher->opened.value(0).toString(), settings.wechatCustomerServiceLink);
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("联系微信客服失败，请确保您已经安装微信")});
    }

    // The start-up settings failed; a popup's customer-service action asks again, and the popup is
    // closed (its icon, or gone with its page) before the slow answer: the answer does nothing,
    // whether it brings the link or fails again.
    void aClosedPopupDoesNothingMore_data()
    {
        // destroyed drops the dialog state instead of closing it; answerFails makes the action's
        // own settings request fail as well.
        QTest::addColumn<bool>("destroyed");
        QTest::addColumn<bool>("answerFails");
        QTest::newRow("closed, the link arrives") << false << false;
        QTest::newRow("closed, fails again") << false << true;
        QTest::newRow("gone, the link arrives") << true << false;
        QTest::newRow("gone, fails again") << true << true;
    }
    void aClosedPopupDoesNothingMore()
    {
        QFETCH(bool, destroyed);
        QFETCH(bool, answerFails);
        PopupFixture f;
        const QString settingsPath = QStringLiteral("/api/v1/config/settings");
        // The route answers with the link, and failNext puts one 500 ahead of it, so the start-up
        // load fails and leaves the link empty.
        f.service.route("GET", settingsPath, [](const FakeRequest &) {
            return FakeReply::json(200, QJsonObject{{"wechat_customer_service_link", "https://kf.example/chat"}});
        });
        f.service.failNext("GET", settingsPath, 500, QStringLiteral("internal_server_error"));
        QCoro::waitFor(f.container.read(appSettingProvider).load());
        // A second 500 queued here answers the action's own request.
        if (answerFails)
            f.service.failNext("GET", settingsPath, 500, QStringLiteral("internal_server_error"));
        // Holds the settings answer for 2000 ms of fake-clock time, so the request is still open
        // when the popup goes away.
        f.service.delay(settingsPath, 2000);
        auto dialog = std::make_unique<PopupDialogState>();
        dialog->setContainer(&f.container);
        int closed = 0;
        dialog->setCloser([&] { ++closed; });
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.action = QStringLiteral("jump_online_customer_service");
        dialog->setPopup(popup);
        bool done = false;
        auto run = [](PopupDialogState &d, bool &done) -> QCoro::Task<> {
            co_await d.handleAction();
            done = true;
        };
        auto running = run(*dialog, done);
        // Records the request count first, so the wait below sees the action's own request arrive.
        const int asked = f.service.count("GET", settingsPath);
        QVERIFY(spinUntil([&] { return f.service.count("GET", settingsPath) == asked + 1; }));
        // Resetting destroys the state without calling the closer; close() calls it once, counted
        // below.
        if (destroyed)
            dialog.reset();
        else
            dialog->close();
        // The answer comes: the asking the popup joined ends (a reader now joins it to the end).
        auto settled = f.container.read(appSettingProvider).load();
        // Releases the held answer by moving the fake clock past its 2000 ms.
        f.clock.advance(std::chrono::milliseconds(2000));
        QCoro::waitFor(std::move(settled));
        // The provider holds the link only when the answer succeeded, yet either way the closed
        // popup opens and toasts nothing.
        QCOMPARE(f.container.read(appSettingProvider).wechatCustomerServiceLink().isEmpty(), answerFails);
        QVERIFY(spinUntil([&] { return done; }));
        f.settle();
        QCOMPARE(f.launcher->opened, QList<QUrl>());
        QCOMPARE(f.toaster->texts, QStringList());
        // A destroyed dialog never calls its closer; a closed one calls it once, for the explicit
        // close.
        QCOMPARE(closed, destroyed ? 0 : 1);
    }

    void pictureOnlyFromTheWeb_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("https") << QStringLiteral("https://img.example.com/a.png") << QStringLiteral("https://img.example.com/a.png");
        // Only web addresses reach the view: a local file URL and a Qt resource path both come
        // back as an empty image URL.
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("resource") << QStringLiteral("qrc:/assets/images/logo.png") << QString();
    }
    void pictureOnlyFromTheWeb()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        // No container is set, since reading the image URL needs none.
        PopupDialogState dialog;
        PopupInfo popup;
        popup.name = QStringLiteral("p");
        popup.imageUrl = url;
        dialog.setPopup(popup);
        QCOMPARE(dialog.imageUrl(), shown);
    }
};

// Runs the tests under a QCoreApplication without GUI, giving the helpers an event loop to
// process.
QTEST_GUILESS_MAIN(TestPopups)
#include "test_popups.moc"
