/*
 * Checks that pages which move on after an asynchronous answer or a press only ever act on their
 * own router entry. Fixture, built on AppFixture, overrides the container's UI services, opens
 * /home, then pushes named routes and mounts a page state on the top entry the way the view would.
 * Each test covers the page with another route, lets the held answer, press or sign-out happen,
 * and asserts the root stack keeps the same keys. After the cover is popped, the deferred step
 * runs and the expected location is reached. The fixture owns every page state, so the raw
 * pointers the tests hold stay valid.
 */
#include "features/auth/models/captcha_page_args.h"
#include "features/auth/pages/bind_phone_page_state.h"
#include "features/auth/pages/captcha_page_state.h"
#include "features/auth/pages/login_page_state.h"
#include "features/dubbing/models/template.h"
#include "features/dubbing/pages/correction_page_state.h"
#include "features/template/pages/template_page_state.h"
#include "features/template/pages/template_search_page_state.h"
#include "features/music/pages/select_music_page_state.h"
#include "features/music/pages/upload_local_music_page_state.h"
#include "features/auth/providers/auth_notifier.h"
#include "features/auth/providers/sign_in_reactions.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/storage_paths.h"
#include "shared/services/toaster.h"
#include "shared/services/wechat_sdk.h"
#include "support/app_fixture.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"
#include "support/fake_wechat_sdk.h"

#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace navself {

// Request paths passed to service.delay, enqueue and count; answerHeld waits for exactly one POST
// to the given path, so each flow must send it once.
const QString kSendCode = QStringLiteral("/api/v1/auth/send-code");
const QString kLogin = QStringLiteral("/api/v1/auth/login");
const QString kBind = QStringLiteral("/api/v1/auth/bind-phone");

// The pages that move on by themselves once an answer comes, mounted on the router's pages as the
// view mounts them, against the stand-in with every answer of the held path coming a second later.
struct Fixture : AppFixture {
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeWechatSdk> wechat = std::make_shared<FakeWechatSdk>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    // Registered on the same service the fixture answers from, so catalogue requests get replies;
    // the base AppFixture is built before this member initialiser runs.
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    // Temporary directory whose cache and Music subpaths become the StoragePaths, so files the
    // pages write stay inside it and are removed with the fixture.
    QTemporaryDir dir;
    // Owns every mounted page state; the pointers mountTop returns stay valid while the fixture
    // lives, because growing the vector moves only the unique_ptrs.
    std::vector<std::unique_ptr<RoutedPageState>> pages;

    Fixture()
    {
        // Each UI-facing service is overridden with its Fake counterpart, so tests can read back
        // the toasts shown, hold file-picker answers and run media without a device.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<WechatSdk>(wechatSdkProvider, wechat);
        container.overrideWith<FileDialogs>(fileDialogsProvider, files);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider,
                                                   std::make_shared<FakeMediaPlayerBackend>());
        container.overrideWith(storagePathsProvider,
                               std::make_shared<StoragePaths>(StoragePaths{dir.filePath("cache"), dir.filePath("Music")}));
        // Every test starts with /home as the root entry, which is why the flows expect to end at
        // /home once their pages close.
        router().go(QStringLiteral("/home"));
    }

    Router &router() { return container.read(routerProvider); }

    // Builds a state for whatever entry is last on the root stack: container first, then the
    // route's args, then attach. Callers must have pushed the route already, or the state binds to
    // the wrong entry.
    template<typename State>
    State *mountTop()
    {
        auto state = std::make_unique<State>();
        state->setContainer(&container);
        // The requires-expression makes setArgs optional, so page states without arguments go
        // through the same template.
        if constexpr (requires { state->setArgs(QVariantMap()); })
            state->setArgs(router().rootStack().last().args);
        state->attach();
        State *raw = state.get();
        pages.push_back(std::move(state));
        return raw;
    }
    template<typename State>
    State *push(const QString &name)
    {
        // The push result is discarded; mountTop reads the top entry afterwards, so the route just
        // pushed must be the one on top.
        [[maybe_unused]] auto shown = router().pushNamed(name);
        return mountTop<State>();
    }
    bool topIs(const QString &name) { return router().rootStack().last().name == name; }
    // The held answer of `path` goes once its request has come.
    void answerHeld(const QString &path)
    {
        // spinUntil runs the event loop until one POST to path is counted; qFatal ends the whole
        // run, since advancing the clock without the request would release nothing.
        if (!spinUntil([&] { return service.count("POST", path) == 1; }))
            qFatal("the request never came");
        // One second of test clock matches the 1000 ms delay every flow sets before sending, so
        // exactly the held answer is released.
        clock.advance(1s);
    }

    // Opens the login route with the agreement ticked and a phone number set, so sendCode or
    // requestCode can go straight to the network.
    LoginPageState *loginPage()
    {
        auto *login = push<LoginPageState>(QStringLiteral("login"));
        login->open();
        login->setAgreed(true);
        login->setPhone(QStringLiteral("13800000001"));
        return login;
    }
    CaptchaPageState *codePageAfter(LoginPageState &login)
    {
        // sendCode is not awaited; the test spins until the router shows captcha, then mounts that
        // page's state on the new top entry.
        login.sendCode();
        if (!spinUntil([&] { return topIs(QStringLiteral("captcha")); }))
            qFatal("no code entry page");
        return mountTop<CaptchaPageState>();
    }
    // The binding page of a signed-in account, over the settings page.
    BindPhonePageState *bindingPage()
    {
        signedIn(QStringLiteral("13800000007"));
        // Settings is pushed first so the binding page has a page beneath it, as when opened from
        // settings.
        [[maybe_unused]] auto settings = router().pushNamed(QStringLiteral("settings"));
        auto *bind = push<BindPhonePageState>(QStringLiteral("bindPhone"));
        bind->setPhone(QStringLiteral("13700000003"));
        return bind;
    }
};

} // namespace navself

using navself::Fixture;

// Each data row runs with a fresh Fixture, so no router stack or held reply carries over between
// rows.
class TestPagesNavigateThemselves : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Silences the app log for the whole run; the sink is cleared again after the last test.
    void initTestCase() { appLog().setSink([](const QString &) {}); }
    void cleanupTestCase() { appLog().setSink(nullptr); }

    // A page that moves on when an answer comes (replaces itself, pushes over itself, closes
    // itself, ends the sign-in) with a page opened over it meanwhile (an agreement, a popup's page):
    // the page on top stays, nothing beneath it changes, and the step is taken once the user is
    // back on the page.
    void aPageMovesOnlyItself_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("after"); // the location once the page over it closed
        QTest::newRow("login: the code arrives") << "login code" << "/captcha";
        QTest::newRow("login: signed in meanwhile") << "login signed in" << "/home";
        QTest::newRow("code page: signed in") << "code signed in" << "/home";
        QTest::newRow("code page: the login must bind a phone") << "code must bind" << "/bind-phone";
        QTest::newRow("binding page: the code arrives") << "binding code" << "/captcha";
        QTest::newRow("binding code page: bound") << "binding bound" << "/home";
        QTest::newRow("upload page: nothing picked") << "upload none" << "/home";
    }
    void aPageMovesOnlyItself()
    {
        QFETCH(QString, flow);
        QFETCH(QString, after);
        Fixture f;
        std::function<void()> arrive; // lets the held answer come and waits until it is handled
        // Holds the page's own coroutine when the flow starts one, so it can be awaited after
        // arrive; flows that only fire a call leave it empty.
        std::optional<QCoro::Task<>> running;
        if (flow == QLatin1String("login code")) {
            f.startedAuth();
            auto *login = f.loginPage();
            // The delay is set before requestCode so the send-code answer waits until answerHeld
            // advances the clock.
            f.service.delay(navself::kSendCode, 1000);
            running = login->requestCode();
            arrive = [&f] { f.answerHeld(navself::kSendCode); };
        } else if (flow == QLatin1String("login signed in")) {
            f.startedAuth();
            f.loginPage();
            // Here the sign-in comes from outside the page, through auth directly with
            // FakeAuthRoutes::devCode, while the login page is covered.
            arrive = [&f] {
                QCoro::waitFor(f.auth().loginWithPhoneCode(QStringLiteral("13800000001"),
                                                           QLatin1String(FakeAuthRoutes::devCode)));
            };
        } else if (flow == QLatin1String("code signed in") || flow == QLatin1String("code must bind")) {
            f.startedAuth();
            auto *code = f.codePageAfter(*f.loginPage());
            if (flow == QLatin1String("code must bind")) {
                // The queued reply has an empty access_token, a pending_token and
                // phone_binding_required true, so the login ends in PendingPhoneBinding and the
                // row expects /bind-phone instead of /home.
                f.service.enqueue("POST", navself::kLogin,
                                  FakeReply::json(200, QJsonObject{{"access_token", ""},
                                                                   {"pending_token", "pending-x"},
                                                                   {"phone_binding_required", true}}));
            }
            f.service.delay(navself::kLogin, 1000);
            // Setting the code starts the login request; with the delay in place its answer waits
            // for arrive.
            code->setCode(QLatin1String(FakeAuthRoutes::devCode));
            const AuthNotifier::Status ends = flow == QLatin1String("code must bind")
                ? AuthNotifier::Status::PendingPhoneBinding
                : AuthNotifier::Status::Authenticated;
            arrive = [&f, ends] {
                f.answerHeld(navself::kLogin);
                // Waiting for the final status makes the page's reaction happen while the markdown
                // page is still over it.
                QVERIFY(spinUntil([&f, ends] { return f.auth().status() == ends; }));
            };
        } else if (flow == QLatin1String("binding code")) {
            auto *bind = f.bindingPage();
            f.service.delay(navself::kSendCode, 1000);
            bind->sendCode();
            arrive = [&f, bind] {
                f.answerHeld(navself::kSendCode);
                // The binding page's sending flag clearing shows its handler has run before the
                // stack is compared.
                QVERIFY(spinUntil([bind] { return !bind->sending(); }));
            };
        } else if (flow == QLatin1String("binding bound")) {
            auto *bind = f.bindingPage();
            // No delay here, so the send-code answer comes during this spin and the captcha page
            // is reached before any cover.
            bind->sendCode();
            QVERIFY(spinUntil([&f] { return f.topIs(QStringLiteral("captcha")); }));
            auto *code = f.mountTop<CaptchaPageState>();
            f.service.delay(navself::kBind, 1000);
            code->setCode(QLatin1String(FakeAuthRoutes::devCode));
            arrive = [&f] {
                f.answerHeld(navself::kBind);
                // The success toast is the sign that the bind answer was handled.
                QVERIFY(spinUntil([&f] { return f.toaster->texts.contains(QStringLiteral("绑定成功")); }));
            };
        } else {
            f.signedIn();
            auto *upload = f.push<UploadLocalMusicPageState>(QStringLiteral("uploadMusic"));
            // holdAnswers keeps the file picker's answer back, so pickFiles stays suspended until
            // releaseHeld; the row expects nothing picked.
            f.files->holdAnswers = true;
            running = upload->pickFiles();
            arrive = [&f] {
                QVERIFY(spinUntil([&f] { return f.files->shown.size() == 1; }));
                f.files->releaseHeld();
            };
        }
        // The page under test is the last one mounted; it must be on top before it is covered.
        const RoutedPageState *page = f.pages.back().get();
        QVERIFY(page->isOnTop());

        const QMap<QString, QString> terms{{QStringLiteral("name"), QStringLiteral("user_agreement")}};
        // A markdown page named user_agreement covers the page, as an agreement opened over it
        // would.
        [[maybe_unused]] auto over = f.router().pushNamed(QStringLiteral("markdown"), {}, terms);
        // Copy of the stack with the cover on top; after arrive it must match key for key, so the
        // deferred step neither pops the cover nor changes anything beneath it.
        const QList<RoutePage> covered = f.router().rootStack();
        arrive();
        // The page's coroutine is awaited so its step after the answer has finished before the
        // stack is compared.
        if (running)
            awaitTask(std::move(*running));
        // Queued events are flushed so any router change the page posted would already show.
        QCoreApplication::processEvents();
        QCOMPARE(f.router().rootStack().size(), covered.size());
        for (qsizetype i = 0; i < covered.size(); ++i)
            QCOMPARE(f.router().rootStack()[i].key, covered[i].key);

        // Popping the cover puts the page on top again, where its held step runs; reaching the
        // row's value, such as /captcha for login code, shows it ran.
        QVERIFY(f.router().pop());
        QVERIFY(spinUntil([&] { return f.router().location() == after; }));
    }

    // A press that closes its page (a choice made, the back arrow) made while another page covers
    // it: the router's pop by the page's key is the one check, so the page over it stays and
    // nothing beneath changes; on top again, the same press closes exactly that page.
    void aCoveredPageClosesNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("改多音字: 完成") << "textCorrection";
        QTest::newRow("模板: 去制作") << "templates";
        QTest::newRow("模板搜索: 去制作") << "templateSearch";
        QTest::newRow("本地导入: back arrow") << "uploadMusic";
    }
    void aCoveredPageClosesNothing()
    {
        QFETCH(QString, page);
        Fixture f;
        f.signedIn();
        std::function<void()> press;
        // One Template with id t1, passed to make by both template pages.
        const QVariant chosen = QVariant::fromValue(Template{QStringLiteral("t1"), 0, TemplateParam{}});
        if (page == QLatin1String("textCorrection")) {
            // The correction page takes its text as the push argument.
            [[maybe_unused]] auto shown = f.router().pushNamed(page, QStringLiteral("银行门口"));
            auto *state = f.mountTop<CorrectionPageState>();
            press = [state] { state->finish(); };
        } else if (page == QLatin1String("templates")) {
            auto *state = f.push<TemplatePageState>(page);
            press = [state, chosen] { state->make(chosen); };
        } else if (page == QLatin1String("templateSearch")) {
            auto *state = f.push<TemplateSearchPageState>(page);
            press = [state, chosen] { state->make(chosen); };
        } else {
            auto *state = f.push<UploadLocalMusicPageState>(page);
            press = [state] { state->back(); };
        }
        // Key of the page under test, read before the cover is pushed so the later checks can find
        // it.
        const quint64 key = f.pages.back()->pageKey();
        const QMap<QString, QString> terms{{QStringLiteral("name"), QStringLiteral("user_agreement")}};
        [[maybe_unused]] auto over = f.router().pushNamed(QStringLiteral("markdown"), {}, terms);
        const QList<RoutePage> covered = f.router().rootStack();

        // Pressed while covered, the router's pop by this page's key finds it is not on top, so
        // the stack must be unchanged.
        press();
        QCoreApplication::processEvents();
        QCOMPARE(f.router().rootStack().size(), covered.size());
        for (qsizetype i = 0; i < covered.size(); ++i)
            QCOMPARE(f.router().rootStack()[i].key, covered[i].key);

        QVERIFY(f.router().pop());
        // Back on top, the same press closes exactly this page and /home shows again.
        QCOMPARE(f.router().rootStack().last().key, key);
        press();
        QVERIFY(!f.router().hasPage(key));
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
    }

    // A page that closes at a sign-out (选音乐 shows the account's music) while a page covers it
    // leaves the pages above alone and closes once it is on top again.
    void aPageClosedAtASignOutClosesOnceOnTop_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("cover");
        QTest::newRow("选音乐 under 上传本地音乐, sign-out") << "sign-out" << "uploadMusic";
        QTest::newRow("选音乐 under 上传本地音乐, lost session") << "lost session" << "uploadMusic";
        QTest::newRow("选音乐 under a popup's page, sign-out") << "sign-out" << "help";
    }
    void aPageClosedAtASignOutClosesOnceOnTop()
    {
        QFETCH(QString, way);
        QFETCH(QString, cover);
        Fixture f;
        f.signedIn();
        auto *picker = f.push<SelectMusicPageState>(QStringLiteral("musicPicker"));
        const quint64 key = picker->pageKey();
        [[maybe_unused]] auto over = f.router().pushNamed(cover);
        // Both keys are kept to check that neither the picker nor its cover closes while the
        // picker is covered.
        const quint64 coverKey = f.router().rootStack().last().key;
        // A lost sign-in opens the login over everything, as the app's reactions do.
        SignInReactions reactions(f.api(), f.auth(), [&f] {
            [[maybe_unused]] auto login = f.router().pushNamed(QStringLiteral("login"));
        }, {});
        // A sign-out goes through auth directly; a lost session comes from the api signal, which
        // the reactions answer by pushing login.
        if (way == QLatin1String("sign-out"))
            QCoro::waitFor(f.auth().logout());
        else
            Q_EMIT f.api().sessionInvalid();
        // Both ways must leave auth signed out before the stack is checked.
        QVERIFY(spinUntil([&] { return !f.auth().isAuthenticated(); }));
        QCoreApplication::processEvents();
        QVERIFY(f.router().hasPage(coverKey));
        QVERIFY(f.router().hasPage(key));
        // What lies over the picker goes (the login a lost sign-in opened, then the cover).
        while (f.router().rootStack().last().key != key && f.router().hasPage(key))
            QVERIFY(f.router().pop());
        // Once on top, the picker closes itself without a further call, hence the spin.
        QVERIFY(spinUntil([&] { return !f.router().hasPage(key); }));
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
    }

    // Work ended before the page left (a sign-out on a page of the account's things) leaves the
    // page standing: on top, and closing itself once it is on top again.
    void aPageWhoseWorkEndedStillStands()
    {
        Fixture f;
        f.signedIn();
        auto *page = f.push<UploadLocalMusicPageState>(QStringLiteral("uploadMusic"));
        const quint64 key = page->pageKey();
        // Ties the page's scope to the session, so the logout ends the scope while stay, a
        // separate lifetime, goes on.
        page->scope()->endWith(f.auth().session());
        QCoro::waitFor(f.auth().logout());
        QVERIFY(page->scope()->isEnded());
        QVERIFY(!page->stay()->isEnded());
        QVERIFY(page->isOnTop());
        [[maybe_unused]] auto over = f.router().pushNamed(QStringLiteral("help"));
        // Asked while help covers it, the page only records the request; it stays until the cover
        // is popped, and only then does stay end.
        page->closeWhenOnTop();
        QVERIFY(f.router().hasPage(key));
        QVERIFY(f.router().pop());
        QVERIFY(spinUntil([&] { return !f.router().hasPage(key); }));
        QVERIFY(page->stay()->isEnded());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, giving the event loop that spinUntil
// and processEvents need.
QTEST_GUILESS_MAIN(TestPagesNavigateThemselves)
#include "test_pages_navigate_themselves.moc"
