/*
 * Drives the sign-in pages the way the view does: the login launcher, the login page, the code
 * entry page, the binding page and the WeChat hand-over. Pages are pushed on the router, and each
 * page's State is mounted with the top page's args. Fake toaster, dialogs and WeChat SDK replace
 * what the user would see. Tests read back the router stack, the auth status, the stored tokens,
 * the toasts and the requests the fake service recorded. Countdowns and submit spacing are moved
 * on by the fixture's clock, not waited out.
 */
#include "features/auth/models/captcha_page_args.h"
#include "features/auth/models/login_action.h"
#include "features/auth/pages/bind_phone_page_state.h"
#include "features/auth/pages/captcha_page_state.h"
#include "features/auth/pages/login_page_state.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "shared/services/login_launcher.h"
#include "shared/services/toaster.h"
#include "shared/services/wechat_sdk.h"
#include "support/app_fixture.h"
#include "support/fake_dialog_service.h"
#include "support/fake_toaster.h"
#include "support/fake_wechat_sdk.h"

using namespace std::chrono_literals;

namespace {

// A valid eleven-digit number; the code entry page is expected to show it back.
const QString kPhone = QStringLiteral("13800000001");

// The application wired as the entry wires it, with fakes for what the user sees, a router that
// shows the home tab, and page States mounted on the router's pages as the view would.
struct PagesFixture : AppFixture {
    // These are handed to the container in the constructor, so each test can read what was
    // toasted, which dialogs were shown and which requests reached WeChat.
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeWechatSdk> wechat = std::make_shared<FakeWechatSdk>();

    PagesFixture()
    {
        // The overrides come before anything reads these providers. Going to /home then leaves one
        // page on the stack, which the depth checks count on: for example, a binding ending at
        // /home leaves depth 1.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<WechatSdk>(wechatSdkProvider, wechat);
        router().go(QStringLiteral("/home"));
    }

    Router &router() { return container.read(routerProvider); }
    // The constructor's go keeps the stack non-empty; an unnamed top page reads as an empty name.
    QString topName() { return router().rootStack().last().name.value_or(QString()); }
    qsizetype depth() { return router().rootStack().size(); }

    // A State for the page on top, as the view makes it.
    template<typename State>
    std::unique_ptr<State> mountTop()
    {
        // attach comes last, after the State has both its container and the top page's args.
        auto state = std::make_unique<State>();
        state->setContainer(&container);
        state->setArgs(router().rootStack().last().args);
        state->attach();
        return state;
    }
    template<typename State>
    std::unique_ptr<State> push(const QString &name, const QVariant &extra = {})
    {
        // The push result is dropped; the State is mounted on whatever page is on top after the
        // push.
        [[maybe_unused]] auto shown = router().pushNamed(name, extra);
        return mountTop<State>();
    }

    // A login page with the consent given and the number typed.
    std::unique_ptr<LoginPageState> loginPage(const QString &phone = kPhone)
    {
        // open runs before consent and number are set. Setting agreed here keeps a later send from
        // asking for consent in a dialog.
        auto login = push<LoginPageState>(QStringLiteral("login"));
        login->open();
        login->setAgreed(true);
        login->setPhone(phone);
        return login;
    }

    // The code entry page that a successful code request opened in place of `login`.
    std::unique_ptr<CaptchaPageState> codePageAfter(LoginPageState &login)
    {
        // sendCode is not awaited. qWaitFor spins the event loop until the router shows the code
        // page, and qFatal ends the run if it never does, since every caller needs that page.
        login.sendCode();
        if (!QTest::qWaitFor([&] { return topName() == QLatin1String("captcha"); }))
            qFatal("no code entry page");
        return mountTop<CaptchaPageState>();
    }
};

// Shared by every row of the spacing test, which resets it once the code page is pushed.
int g_submits = 0;
// A submit handler that only counts its calls and always answers with a retry message, so the code
// page clears the code and stays open.
QCoro::Task<CaptchaSubmitOutcome> countAndRetry(ProviderContainer &, QString, QString, CancelToken)
{
    ++g_submits;
    co_return CaptchaSubmitOutcome::retry(QStringLiteral("验证码错误，请重新输入"));
}

} // namespace

class TestSignInPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- login launcher -------------------------------------------------------------------

    void startLoginOpensOneLoginPage_data()
    {
        // The location shown before startLogin, and whether one login page should appear. Home and
        // settings open one. The sign-in pages open none, and neither does a location with
        // "/login" only in its query.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("opens");
        QTest::newRow("home") << QString() << true;
        QTest::newRow("settings") << QStringLiteral("/settings") << true;
        QTest::newRow("login") << QStringLiteral("/login") << false;
        QTest::newRow("code entry") << QStringLiteral("/captcha") << false;
        QTest::newRow("binding") << QStringLiteral("/bind-phone") << false;
        QTest::newRow("longer location") << QStringLiteral("/help?tab=/login") << false;
    }
    void startLoginOpensOneLoginPage()
    {
        QFETCH(QString, shown);
        QFETCH(bool, opens);
        PagesFixture f;
        if (!shown.isEmpty())
            [[maybe_unused]] auto page = f.router().push(shown, QVariantMap{{QStringLiteral("id"), 1}});
        const qsizetype before = f.depth();
        LoginLauncher &launcher = f.container.read(loginLauncherProvider);
        // Two calls in a row still add one page at most: the second finds the login page already
        // on top.
        launcher.startLogin();
        launcher.startLogin();
        QCOMPARE(f.depth(), before + (opens ? 1 : 0));
        if (opens)
            QCOMPARE(f.router().location(), QStringLiteral("/login"));
    }

    // ---- login page -----------------------------------------------------------------------

    void phoneFieldKeepsElevenDigits_data()
    {
        // Only ASCII digits are kept, at most eleven. "138-0000 a0001" loses the dash, the space
        // and the letter, leaving 13800000001. A twelfth digit is cut off, and a full-width digit
        // is dropped like any other non-digit.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("twelfth digit") << QStringLiteral("138000000012") << QStringLiteral("13800000001");
        QTest::newRow("non-digits") << QStringLiteral("138-0000 a0001") << QStringLiteral("13800000001");
        QTest::newRow("full-width digit") << QStringLiteral("138１") << QStringLiteral("138");
    }
    void phoneFieldKeepsElevenDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        // Both pages follow the same rule, checked on States that are never mounted.
        LoginPageState login;
        login.setPhone(typed);
        QCOMPARE(login.phone(), kept);
        BindPhonePageState bind;
        bind.setPhone(typed);
        QCOMPARE(bind.phone(), kept);
    }

    void sendingNeedsANumberAndConsent_data()
    {
        QTest::addColumn<QString>("phone");
        // A number that is too short, or one whose second digit is 2, is refused with the same
        // toast before any dialog. With a valid number and no consent, the dialog's answer
        // decides: true agrees and sends, while false (closed with the icon) and no value
        // (dismissed) send nothing.
        QTest::addColumn<std::optional<QVariant>>("dialogAnswer"); // none: no dialog expected
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("toast");
        QTest::newRow("ten digits") << QStringLiteral("1380000000") << std::optional<QVariant>() << false
                                    << QStringLiteral("请输入正确的手机号");
        QTest::newRow("second digit 2") << QStringLiteral("12800000000") << std::optional<QVariant>() << false
                                        << QStringLiteral("请输入正确的手机号");
        QTest::newRow("agreed in the dialog") << kPhone << std::optional<QVariant>(true) << true << QString();
        QTest::newRow("closed with the icon") << kPhone << std::optional<QVariant>(false) << false << QString();
        QTest::newRow("dismissed") << kPhone << std::optional<QVariant>(QVariant()) << false << QString();
    }
    void sendingNeedsANumberAndConsent()
    {
        QFETCH(QString, phone);
        QFETCH(std::optional<QVariant>, dialogAnswer);
        QFETCH(bool, sent);
        QFETCH(QString, toast);
        PagesFixture f;
        auto login = f.push<LoginPageState>(QStringLiteral("login"));
        login->open();
        login->setPhone(phone);
        if (dialogAnswer)
            f.dialogs->answerNext(dialogAnswer->isValid() ? dialogAnswer : std::nullopt);

        // After the awaited request, a dialog was shown only for rows that script one. agreed ends
        // true only when the code was sent, so agreeing in the dialog also sets the page's
        // consent.
        QCoro::waitFor(login->requestCode());
        QCOMPARE(f.dialogs->shown.size(), dialogAnswer ? 1 : 0);
        QCOMPARE(login->agreed(), sent);
        QCOMPARE(f.routes->codesSent, sent ? 1 : 0);
        QCOMPARE(f.toaster->texts, toast.isEmpty() ? QStringList() : QStringList{toast});
        if (sent)
            QCOMPARE(f.topName(), QStringLiteral("captcha"));
    }

    void aPhoneLoginReplacesTheLoginPageAndEndsWhereItStarted()
    {
        PagesFixture f;
        f.startedAuth();
        auto login = f.loginPage();
        const qsizetype depth = f.depth();
        auto code = f.codePageAfter(*login);
        // The code page replaced the login page, so the depth is unchanged and the login page's
        // scope has ended. The fake's answer gives 6 digits and a 60 s wait.
        QCOMPARE(f.depth(), depth); // replaced, not pushed
        QVERIFY(login->scope()->isEnded());
        QCOMPARE(code->phone(), kPhone);
        QCOMPARE(code->codeLength(), 6);
        QCOMPARE(code->countdown(), 60);

        code->setCode(QLatin1String(FakeAuthRoutes::devCode));
        // Typing the full code submits at once, so verifying is already true with no event
        // processed.
        QVERIFY(code->verifying());
        QTRY_VERIFY(f.auth().isAuthenticated());
        QVERIFY(!code->verifying());
        // After the sign-in, the code page pops itself and the home tab is shown again, with the
        // pair stored and no toast.
        QCOMPARE(f.depth(), depth - 1); // the code entry page closed itself
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        QCOMPARE(f.tokens().getTokens().has_value(), true);
        QCOMPARE(f.toaster->texts, QStringList());
    }

    void aWrongCodeIsShownAndTypedAgain()
    {
        PagesFixture f;
        f.startedAuth();
        auto login = f.loginPage();
        auto code = f.codePageAfter(*login);
        code->setCode(QStringLiteral("000000"));
        // A wrong code sets the auth status to Error, clears the field and stops verifying. One
        // toast is shown for 2 s, and the code page stays on top.
        QTRY_VERIFY(f.auth().status() == AuthNotifier::Status::Error);
        QCOMPARE(code->code(), QString());
        QVERIFY(!code->verifying());
        QCOMPARE(f.toaster->durations, QList<std::chrono::milliseconds>{2s});
        QCOMPARE(f.topName(), QStringLiteral("captcha"));
    }

    void aCodeRequestFailureIsToastedAndTheButtonComesBack()
    {
        PagesFixture f;
        f.startedAuth();
        // Cooldown makes the fake refuse the send: one toast, the button enabled again, still on
        // the login page.
        f.routes->setCooldown(true);
        auto login = f.loginPage();
        QCoro::waitFor(login->requestCode());
        QCOMPARE(f.toaster->texts.size(), 1);
        QVERIFY(login->sendEnabled());
        QCOMPARE(f.topName(), QStringLiteral("login"));
    }

    void openingTheLoginPage_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("onlyPage");
        QTest::addColumn<QString>("location");
        // If the user is signed in, opening the login page ends at /home, whether a page lies
        // below it or it is the only page. An unfinished WeChat binding stays on the login page,
        // and its pending state drops to Unauthenticated.
        QTest::newRow("signed in, a page below") << true << false << false << QStringLiteral("/home");
        QTest::newRow("signed in, nothing below") << true << false << true << QStringLiteral("/home");
        QTest::newRow("unfinished binding") << false << true << false << QStringLiteral("/login");
    }
    void openingTheLoginPage()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, pending);
        QFETCH(bool, onlyPage);
        QFETCH(QString, location);
        PagesFixture f;
        if (signedIn)
            f.signedIn();
        if (pending) {
            f.startedAuth();
            QCoro::waitFor(f.auth().loginWithWechat(QStringLiteral("wx-pending")));
        }
        // go leaves the login page alone on the stack; pushNamed puts it above the home tab.
        if (onlyPage)
            f.router().go(QStringLiteral("/login"));
        else
            [[maybe_unused]] auto page = f.router().pushNamed(QStringLiteral("login"));
        auto login = f.mountTop<LoginPageState>();
        login->open();
        QCOMPARE(f.router().location(), location);
        if (pending)
            QCOMPARE(f.auth().status(), AuthNotifier::Status::Unauthenticated);
    }

    // ---- WeChat ---------------------------------------------------------------------------

    void weChatSignInStartsOnlyWhenWeChatTakesTheRequest_data()
    {
        QTest::addColumn<QVariant>("extra");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("handsOver");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("requests");
        // Not installed: a toast, and WeChat gets no request. Not handed over: one request and a
        // toast. The action passed as text or as an int never starts a sign-in.
        const QVariant action = QVariant::fromValue(LoginAction::wechat);
        QTest::newRow("not installed") << action << false << true << QStringLiteral("微信未安装,请先安装微信") << 0;
        QTest::newRow("not handed over") << action << true << false << QStringLiteral("微信未授权") << 1;
        QTest::newRow("handed over") << action << true << true << QString() << 1;
        // Only the LoginAction type itself counts, not a value that converts to it.
        QTest::newRow("action as text") << QVariant("wechat") << true << true << QString() << 0;
        QTest::newRow("action as number") << QVariant(int(LoginAction::wechat)) << true << true << QString() << 0;
    }
    void weChatSignInStartsOnlyWhenWeChatTakesTheRequest()
    {
        QFETCH(QVariant, extra);
        QFETCH(bool, installed);
        QFETCH(bool, handsOver);
        QFETCH(QString, toast);
        QFETCH(int, requests);
        PagesFixture f;
        f.startedAuth();
        f.wechat->installed = installed;
        f.wechat->handsOver = handsOver;
        // Consent is answered yes ahead of time, so only the WeChat conditions decide the outcome.
        f.dialogs->answerNext(true);
        auto login = f.push<LoginPageState>(QStringLiteral("login"), extra);
        login->open();
        QCOMPARE(f.toaster->texts, toast.isEmpty() ? QStringList() : QStringList{toast});
        QCOMPARE(f.wechat->requests.size(), requests);
        // Each request asks for the snsapi_userinfo scope, carries a state of at least 32
        // characters and has nonAutomatic false.
        if (requests > 0) {
            QCOMPARE(f.wechat->requests[0].scope, QStringLiteral("snsapi_userinfo"));
            QVERIFY(f.wechat->requests[0].state.size() >= 32);
            QCOMPARE(f.wechat->requests[0].nonAutomatic, false);
        }
    }

    void weChatRepliesAreCheckedAndUsedOnce()
    {
        PagesFixture f;
        f.startedAuth();
        f.dialogs->answerNext(true);
        auto login = f.push<LoginPageState>(QStringLiteral("login"), QVariant::fromValue(LoginAction::wechat));
        login->open();
        QTRY_COMPARE(f.wechat->requests.size(), 1);
        const QString state = f.wechat->requests[0].state;

        // A reply whose state differs from the one sent is refused with a toast and signs nobody
        // in. The reply with the right state is used once even when it arrives twice, so the login
        // is posted once.
        f.wechat->reply(QStringLiteral("wx-ok"), QStringLiteral("forged"));
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("微信未授权")});
        f.wechat->reply(QStringLiteral("wx-pending"), state);
        f.wechat->reply(QStringLiteral("wx-pending"), state);
        // A pending token: the login page gives way to the binding page.
        QTRY_COMPARE(f.topName(), QStringLiteral("bindPhone"));
        QCOMPARE(f.service.count("POST", QStringLiteral("/api/v1/auth/login")), 1);
        QCOMPARE(f.auth().status(), AuthNotifier::Status::PendingPhoneBinding);
    }

    // ---- code entry page ------------------------------------------------------------------

    void completionsWithin500msAreOne_data()
    {
        // A retry clears the code, so typing "1234" again completes it anew. At 300 ms after the
        // first completion that second completion is dropped, since it falls within 500 ms; at 600
        // ms it submits a second time.
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("submits");
        QTest::newRow("300 ms apart") << 300 << 1;
        QTest::newRow("600 ms apart") << 600 << 2;
    }
    void completionsWithin500msAreOne()
    {
        QFETCH(int, gapMs);
        QFETCH(int, submits);
        PagesFixture f;
        f.startedAuth();
        CaptchaPageArgs args;
        args.phone = kPhone;
        args.codeLength = 4;
        args.onSubmit = countAndRetry;
        auto code = f.push<CaptchaPageState>(QStringLiteral("captcha"), QVariant::fromValue(args));
        // The counter is reset after the push, before the first digit is typed.
        g_submits = 0;

        // Three digits of a four-digit code do not submit.
        code->setCode(QStringLiteral("123"));
        QCOMPARE(g_submits, 0);
        code->setCode(QStringLiteral("1234")); // the fourth digit completes a four-digit code
        QCOMPARE(g_submits, 1);
        QCOMPARE(code->code(), QString()); // a retry message clears the code
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("验证码错误，请重新输入")});
        f.clock.advance(std::chrono::milliseconds(gapMs));
        code->setCode(QStringLiteral("1234"));
        QCOMPARE(g_submits, submits);
    }

    void theResendLineCountsDown_data()
    {
        QTest::addColumn<int>("resendAfter");
        QTest::addColumn<QStringList>("lines"); // now, then after each second
        // With a wait of 0, resending is open at once and only one line is read. With 3, the lines
        // count 3, 2 and 1 seconds, then the resend line.
        QTest::newRow("0") << 0 << QStringList{QStringLiteral("收不到验证码点这里")};
        QTest::newRow("3") << 3
                           << QStringList{QStringLiteral("3秒后重新获取验证码"), QStringLiteral("2秒后重新获取验证码"),
                                          QStringLiteral("1秒后重新获取验证码"), QStringLiteral("收不到验证码点这里")};
    }
    void theResendLineCountsDown()
    {
        QFETCH(int, resendAfter);
        QFETCH(QStringList, lines);
        PagesFixture f;
        f.startedAuth();
        // Timers already pending are counted first, so only the code page's own countdown timer is
        // measured.
        const int timersBefore = f.clock.pendingTimers();
        CaptchaPageArgs args;
        args.phone = kPhone;
        args.resendAfter = resendAfter;
        auto code = f.push<CaptchaPageState>(QStringLiteral("captcha"), QVariant::fromValue(args));
        QStringList seen{code->resendText()};
        // Resending stays closed until the last line; each second of the fake clock moves the line
        // one step.
        for (int i = 1; i < lines.size(); ++i) {
            QVERIFY(!code->canResend());
            f.clock.advance(1s);
            seen << code->resendText();
        }
        QCOMPARE(seen, lines);
        QVERIFY(code->canResend());
        // The timer stops one tick after the countdown reached 0.
        QCOMPARE(f.clock.pendingTimers(), timersBefore + (resendAfter > 0 ? 1 : 0));
        f.clock.advance(1s);
        QCOMPARE(f.clock.pendingTimers(), timersBefore);
    }

    // The page is popped after 1 s of a 5 s countdown. Three more seconds leave the countdown at
    // 4, so leaving the page stopped it even though the State object still lives.
    void leavingTheCodePageStopsTheCountdown()
    {
        PagesFixture f;
        f.startedAuth();
        CaptchaPageArgs args;
        args.resendAfter = 5;
        auto code = f.push<CaptchaPageState>(QStringLiteral("captcha"), QVariant::fromValue(args));
        f.clock.advance(1s);
        QVERIFY(f.router().pop());
        f.clock.advance(3s);
        QCOMPARE(code->countdown(), 4);
    }

    void aResendRestartsTheCountdownOfTheShownCodePage_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("sent") << false;
        QTest::newRow("refused") << true;
    }
    // A signed-in user binds a new number: the binding page's send opens the code page. Sixty
    // seconds later, resending is open.
    void aResendRestartsTheCountdownOfTheShownCodePage()
    {
        QFETCH(bool, fails);
        PagesFixture f;
        f.signedIn(QStringLiteral("13800000009"));
        auto bind = f.push<BindPhonePageState>(QStringLiteral("bindPhone"));
        bind->setPhone(kPhone);
        bind->sendCode();
        QTRY_COMPARE(f.topName(), QStringLiteral("captcha"));
        auto code = f.mountTop<CaptchaPageState>();
        const qsizetype depth = f.depth();
        f.clock.advance(60s);
        QVERIFY(code->canResend());

        f.routes->setCooldown(fails);
        // The sending text shows as soon as resend is called. Once the request finishes, the
        // countdown is back at 60 if the code was sent and stays 0 if refused, with no second code
        // page and one toast for a refusal.
        code->resend();
        QCOMPARE(code->resendText(), QStringLiteral("发送中..."));
        QTRY_VERIFY(!code->resendSending());
        QCOMPARE(code->countdown(), fails ? 0 : 60);
        QCOMPARE(f.depth(), depth); // no second code page
        QCOMPARE(f.toaster->texts.size(), fails ? 1 : 0); // told once, by the code page
    }

    void aPhoneLoginThatMustBindHandsOverToTheBindingPage()
    {
        PagesFixture f;
        f.startedAuth();
        auto login = f.loginPage();
        auto code = f.codePageAfter(*login);
        // This queued answer is used for the next login in place of the fake's own. Its empty
        // access token and pending token require a binding, so the code page ends and the binding
        // page takes its place.
        f.service.enqueue("POST", QStringLiteral("/api/v1/auth/login"),
                          FakeReply::json(200, QJsonObject{{"access_token", ""},
                                                           {"pending_token", "pending-x"},
                                                           {"phone_binding_required", true}}));
        code->setCode(QLatin1String(FakeAuthRoutes::devCode));
        QTRY_COMPARE(f.topName(), QStringLiteral("bindPhone"));
        QVERIFY(!code->verifying());
        QVERIFY(code->scope()->isEnded());
        QCOMPARE(f.auth().status(), AuthNotifier::Status::PendingPhoneBinding);
    }

    // ---- binding page ---------------------------------------------------------------------

    void backOnTheBindingPage_data()
    {
        // Back on the binding page always returns to /home and sends no request. A pending WeChat
        // binding drops to Unauthenticated, while a signed-in user stays Authenticated.
        QTest::addColumn<bool>("pending");
        QTest::addColumn<AuthNotifier::Status>("after");
        QTest::newRow("WeChat binding") << true << AuthNotifier::Status::Unauthenticated;
        QTest::newRow("signed in") << false << AuthNotifier::Status::Authenticated;
    }
    void backOnTheBindingPage()
    {
        QFETCH(bool, pending);
        QFETCH(AuthNotifier::Status, after);
        PagesFixture f;
        if (pending) {
            f.startedAuth();
            QCoro::waitFor(f.auth().loginWithWechat(QStringLiteral("wx-pending")));
        } else {
            f.signedIn();
        }
        auto bind = f.push<BindPhonePageState>(QStringLiteral("bindPhone"));
        // Requests are counted after the push, so only what back sends is compared.
        const int requests = f.service.requests().size();
        QVERIFY(f.router().handleBack()); // the desktop back request takes the same way as the arrow
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        QCOMPARE(f.auth().status(), after);
        QCOMPARE(f.service.requests().size(), requests);
    }

    void aBindingEndsWith_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("takenNumber");
        QTest::addColumn<QString>("location");
        QTest::addColumn<AuthNotifier::Status>("after");
        // A WeChat binding with a free number ends signed in at /home. With a taken number it ends
        // at /login, signed out, with a 4000 ms toast. A signed-in user with a taken number stays
        // on the code page, still Authenticated, and the toast's duration is not checked.
        QTest::addColumn<int>("toastMs"); // 0: "绑定成功"; -1: the message for the usual time
        QTest::newRow("WeChat binding") << true << false << QStringLiteral("/home") << AuthNotifier::Status::Authenticated
                                        << 0;
        QTest::newRow("WeChat binding, number taken")
            << true << true << QStringLiteral("/login") << AuthNotifier::Status::Unauthenticated << 4000;
        // The sign-in state stays equal; the explicit outcome still ends the page.
        QTest::newRow("signed in") << false << false << QStringLiteral("/home") << AuthNotifier::Status::Authenticated
                                   << 0;
        QTest::newRow("signed in, number taken")
            << false << true << QStringLiteral("/captcha") << AuthNotifier::Status::Authenticated
            << -1;
    }
    void aBindingEndsWith()
    {
        QFETCH(bool, pending);
        QFETCH(bool, takenNumber);
        QFETCH(QString, location);
        QFETCH(AuthNotifier::Status, after);
        QFETCH(int, toastMs);
        PagesFixture f;
        const QString taken = QStringLiteral("13900000002");
        // The number gets its own account, is signed out locally, and that account is marked as
        // having WeChat, so binding the number conflicts.
        if (takenNumber) {
            f.signedIn(taken); // another account owns the number
            QCoro::waitFor(f.auth().localLogout());
            f.routes->account(QStringLiteral("u") + taken).wechat = true;
        }
        if (pending) {
            f.startedAuth();
            QCoro::waitFor(f.auth().loginWithWechat(QStringLiteral("wx-pending")));
        } else {
            f.signedIn(QStringLiteral("13800000007"));
            QVERIFY(!f.auth().phoneBindingRequired());
        }
        // Settings lies between the home tab and the binding page, so an end at /home must unwind
        // past it, leaving depth 1.
        [[maybe_unused]] auto settings = f.router().pushNamed(QStringLiteral("settings"));
        auto bind = f.push<BindPhonePageState>(QStringLiteral("bindPhone"));
        bind->setPhone(takenNumber ? taken : QStringLiteral("13700000003"));
        bind->sendCode();
        QTRY_COMPARE(f.topName(), QStringLiteral("captcha"));
        auto code = f.mountTop<CaptchaPageState>();
        // Toasts from the code request are cleared, so the one counted is the binding's outcome.
        f.toaster->texts.clear();
        f.toaster->durations.clear();

        code->setCode(QLatin1String(FakeAuthRoutes::devCode));
        QTRY_COMPARE(f.toaster->texts.size(), 1);
        QCOMPARE(f.router().location(), location);
        QCOMPARE(f.auth().status(), after);
        if (toastMs == 0)
            QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("绑定成功")});
        else if (toastMs > 0)
            QCOMPARE(f.toaster->durations, QList<std::chrono::milliseconds>{std::chrono::milliseconds(toastMs)});
        if (location == QLatin1String("/login"))
            QCOMPARE(f.depth(), 2); // the first page and the login page above it
        if (location == QLatin1String("/home"))
            QCOMPARE(f.depth(), 1);
        if (location == QLatin1String("/captcha"))
            QVERIFY(!code->verifying());
    }

    // A pending login's binding left by back on the code page and back on the binding page while
    // its answer is on the way: nobody is signed in, nothing is stored, nothing is said.
    void anAbandonedBindingSignsNobodyIn()
    {
        PagesFixture f;
        f.startedAuth();
        QCoro::waitFor(f.auth().loginWithWechat(QStringLiteral("wx-pending")));
        auto bind = f.push<BindPhonePageState>(QStringLiteral("bindPhone"));
        bind->setPhone(QStringLiteral("13700000003"));
        bind->sendCode();
        QTRY_COMPARE(f.topName(), QStringLiteral("captcha"));
        auto code = f.mountTop<CaptchaPageState>();
        const QString bindPath = QStringLiteral("/api/v1/auth/bind-phone");
        // The bind answer is held for 2000 ms of fake clock time, so it is still out while the
        // user backs out.
        f.service.delay(bindPath, 2000);
        f.toaster->texts.clear();
        code->setCode(QLatin1String(FakeAuthRoutes::devCode));
        // Backing out only after the POST is recorded makes sure the answer is in flight, not yet
        // unsent.
        QVERIFY(spinUntil([&] { return f.service.count("POST", bindPath) == 1; }));
        // The first back closes the code page and the second the binding page, which ends at
        // /home.
        QVERIFY(f.router().handleBack());
        QCOMPARE(f.topName(), QStringLiteral("bindPhone"));
        QVERIFY(f.router().handleBack());
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        // Releasing the held answer, then waiting until no request is out.
        f.clock.advance(std::chrono::milliseconds(2000));
        QVERIFY(spinUntil([&] { return !f.requestOut(); }));
        // Extra passes of the event loop, so that anything the late answer set off runs before the
        // checks.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCOMPARE(f.auth().status(), AuthNotifier::Status::Unauthenticated);
        QVERIFY(!f.tokens().getTokens().has_value());
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        QCOMPARE(f.toaster->texts, QStringList());
    }

    void anInvalidNumberIsNotSentForBinding()
    {
        PagesFixture f;
        f.signedIn();
        auto bind = f.push<BindPhonePageState>(QStringLiteral("bindPhone"));
        // Ten digits starting with 123: refused with the wrong-number toast before any code is
        // requested.
        bind->setPhone(QStringLiteral("1230000000"));
        bind->sendCode();
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("请输入正确的手机号")});
        QCOMPARE(f.routes->codesSent, 0);
    }
};

QTEST_GUILESS_MAIN(TestSignInPages)
#include "test_sign_in_pages.moc"
