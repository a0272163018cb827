/*
 * Drives AuthNotifier against a scripted auth service through AppFixture. It covers the start-up
 * token check, phone-code and wechat login, phone binding with a pending token or while signed in,
 * logout, and clearing of pending and error states. Each test builds its own fixture: its service
 * records requests and can fail, delay, drop or hang a route, and its manual clock moves time for
 * delays and time-outs. Results are read from the notifier's status and state, from the tokens in
 * TokenStorage and the secret store, from register tracking, and from whether
 * ApiClient::sessionInvalid fired.
 */
#include "features/auth/providers/auth_notifier.h"
#include "shared/providers/theme_mode_notifier.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace std::chrono_literals;
using Status = AuthNotifier::Status;

namespace {
constexpr auto refreshPath = "/api/v1/auth/refresh-token";
constexpr auto loginPath = "/api/v1/auth/login";
constexpr auto bindPath = "/api/v1/auth/bind-phone";
constexpr auto trackPath = "/api/v1/ads/track-event";

// Every status the notifier went through, in order.
struct StatusLog {
    QList<Status> seen;
    explicit StatusLog(AuthNotifier &auth)
    {
        // Appends the status on every stateChanged, so a test sees the whole sequence and can tell
        // that an intermediate state was never emitted. auth is the context object, so the
        // connection ends with it.
        QObject::connect(&auth, &AuthNotifier::stateChanged, &auth, [this, &auth] { seen << auth.status(); });
    }
};
} // namespace

class TestAuthNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpCheck_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Status>("expected");
        // kept means the pair stored before the check is unchanged. renewed means a new access
        // token replaced it. cleared means nothing is stored and the secret store is empty. none
        // means nothing was stored at all.
        QTest::addColumn<QString>("stored"); // "kept", "renewed", "cleared", "none"
        QTest::addColumn<int>("refreshCalls"); // -1: at least one (the transport may resend)

        QTest::newRow("nothing stored") << "none" << Status::Unauthenticated << "none" << 0;
        // Without a refresh token there is no sign-in to check, so no refresh is sent, and the
        // stored value is not compared as a pair below.
        QTest::newRow("only an access token") << "access only" << Status::Unauthenticated << "kept" << 0;
        QTest::newRow("valid access token") << "valid" << Status::Authenticated << "kept" << 0;
        QTest::newRow("expired access token is renewed") << "expired" << Status::Authenticated << "renewed" << 1;
        QTest::newRow("unreadable expiry counts as expired") << "no expiry" << Status::Authenticated << "renewed" << 1;
        QTest::newRow("refresh token unknown (401 invalid)") << "refused" << Status::Unauthenticated << "cleared" << 1;
        QTest::newRow("refresh token expired") << "refresh expired" << Status::Unauthenticated << "cleared" << 1;
        QTest::newRow("another 401") << "other 401" << Status::Unauthenticated << "cleared" << 1;
        // The access token is expired, yet no refresh is sent: an empty refresh token is cleared
        // without asking the service.
        QTest::newRow("empty refresh token") << "empty refresh" << Status::Unauthenticated << "cleared" << 0;
        QTest::newRow("answer without tokens") << "no tokens" << Status::Unauthenticated << "cleared" << 1;
        // Failures that say nothing about the token (a 500, a lost connection, a time-out) keep
        // the pair and the sign-in; only refusals and unusable answers clear it.
        QTest::newRow("service error keeps the sign-in") << "500" << Status::Authenticated << "kept" << 1;
        QTest::newRow("offline keeps the sign-in") << "offline" << Status::Authenticated << "kept" << -1;
        QTest::newRow("time-out keeps the sign-in") << "time-out" << Status::Authenticated << "kept" << 1;
    }
    void startUpCheck()
    {
        QFETCH(QString, setup);
        QFETCH(Status, expected);
        QFETCH(QString, stored);
        QFETCH(int, refreshCalls);

        AppFixture f;
        TokenPair before;
        if (setup == "access only") {
            // Written straight into the secret store under its key, bypassing storePair, so no
            // refresh token exists.
            f.secrets->values.insert("_ACCESS_TOKEN", f.service.issueAccessToken());
        } else if (setup == "no expiry") {
            // A token that is not a JWT has no readable expiry, and the row expects it to be
            // renewed like an expired one.
            before = {"not-a-jwt", f.service.issueRefreshToken()};
            f.storePair(before);
        } else if (setup == "empty refresh") {
            // A negative TTL issues the access token already expired, so only the empty refresh
            // token keeps the check from calling the service.
            f.service.accessTtl(-10);
            before = {f.service.issueAccessToken(), ""};
            f.storePair(before);
        } else if (setup != "none") {
            if (setup != "valid")
                f.service.accessTtl(-10); // issued already expired
            before = f.storeIssuedPair();
        }
        // These set up the refresh endpoint's answer after the pair is stored. 'refused'
        // invalidates the issued refresh tokens; the other branches script only the next answer.
        if (setup == "refused")
            f.service.invalidateRefreshTokens();
        else if (setup == "refresh expired")
            f.service.failNext("POST", refreshPath, 401, "auth_refresh_token_expired");
        else if (setup == "other 401")
            f.service.failNext("POST", refreshPath, 401, "authentication_error");
        else if (setup == "no tokens")
            f.service.enqueue("POST", refreshPath, FakeReply::json(200, QJsonObject{{"access_token", "a"}}));
        else if (setup == "500")
            f.service.failNext("POST", refreshPath, 500, "internal_server_error");
        else if (setup == "offline")
            f.service.dropConnection(refreshPath);
        else if (setup == "time-out")
            f.service.hang(refreshPath);

        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        AuthNotifier &auth = f.auth();
        // Building the notifier sends nothing: the check waits for the boot's first `initialized`,
        // which comes only after the user agreed to the terms.
        pumpEvents();
        QCOMPARE(f.service.requests().size(), 0);
        // initialized() starts the check, but the task is awaited only below, so that a hung
        // refresh can be released first.
        QCoro::Task<> checked = auth.initialized();
        // The hung refresh never answers. The test waits until it was sent, then moves the
        // fixture's clock 10001 ms so the request times out and waitFor can return.
        if (setup == "time-out") {
            QTRY_COMPARE(f.service.count("POST", refreshPath), 1);
            f.clock.advance(10001ms);
        }
        QCoro::waitFor(checked);

        QCOMPARE(auth.status(), expected);
        // A negative count allows resends of the dropped request, so only a lower bound is
        // checked.
        if (refreshCalls < 0)
            QVERIFY(f.service.count("POST", refreshPath) >= 1);
        else
            QCOMPARE(f.service.count("POST", refreshPath), refreshCalls);
        const std::optional<TokenPair> now = f.tokens().getTokens();
        if (stored == "none" || stored == "cleared") {
            QCOMPARE(now, std::nullopt);
            if (stored == "cleared")
                QVERIFY(f.secrets->values.isEmpty());
        } else if (stored == "kept" && setup != "access only") {
            QCOMPARE(now, std::optional(before));
        } else if (stored == "renewed") {
            QVERIFY(now && now->accessToken != before.accessToken);
        }
        // When signed in, the state's tokens must equal the stored ones, and a start-up sign-in
        // never asks for phone binding.
        if (const auto *signedIn = std::get_if<AuthStateAuthenticated>(&auth.state())) {
            QCOMPARE((TokenPair{signedIn->accessToken, signedIn->refreshToken}), *now);
            QVERIFY(!signedIn->phoneBindingRequired);
        }
        QCOMPARE(invalid.count(), 0); // the start-up check signs out quietly
    }

    // Both the failing request and the start-up check need the expired pair renewed; the test
    // passes only if a single refresh serves both.
    void startUpRenewalJoinsTheRenewalOfAFailingRequest()
    {
        AppFixture f;
        f.service.rotateRefreshTokens(true); // a second use of the old refresh token would be refused
        f.service.accessTtl(-10);
        f.storeIssuedPair();
        // Only the stored pair is expired; tokens issued by the renewal are valid again.
        f.service.accessTtl(3600);
        // The renewal is held for 1000 ms on the fixture's clock, so it is still in flight when
        // the notifier starts its check.
        f.service.delay(refreshPath, 1000);
        // Loaded before the request, so ApiClient sends the expired token and starts the renewal
        // itself.
        QCoro::waitFor(f.tokens().load());

        // A request of the boot sequence meets the expired token first and starts the renewal.
        auto request = f.api().get("/api/v1/users/profile");
        QTRY_COMPARE(f.service.count("POST", refreshPath), 1);
        AuthNotifier &auth = f.auth();
        // Released only once the notifier exists, so its check meets the renewal in flight and
        // joins it instead of sending another.
        f.clock.advance(1000ms);
        QCoro::waitFor(auth.initialized());

        QVERIFY(awaitTask(request).isOk());
        QCOMPARE(f.service.count("POST", refreshPath), 1);
        QCOMPARE(auth.status(), Status::Authenticated);
        const auto &signedIn = std::get<AuthStateAuthenticated>(auth.state());
        // The state carries the token from the shared renewal, the one now in storage.
        QCOMPARE(signedIn.accessToken, f.tokens().accessToken());
    }

    void loginEndsInAFinalState_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QJsonObject>("answer"); // scripted instead of the stand-in's own when not empty
        QTest::addColumn<Status>("expected");
        QTest::addColumn<QString>("errorType");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("registrations");

        const QString code = FakeAuthRoutes::devCode;
        // A first phone login is a new user, so one registration is tracked.
        QTest::newRow("phone, first login") << "phone" << code << QJsonObject() << Status::Authenticated << "" << true << 1;
        QTest::newRow("phone, wrong code") << "phone" << "000000" << QJsonObject() << Status::Error
                                           << "auth_verification_code_invalid" << false << 0;
        // The 'wx-pending' code is answered with a pending token: no tokens are stored until the
        // phone is bound.
        QTest::newRow("wechat, pending binding") << "wechat" << "wx-pending" << QJsonObject()
                                                 << Status::PendingPhoneBinding << "" << false << 0;
        QTest::newRow("wechat, tokens") << "wechat" << "wx-ok" << QJsonObject() << Status::Authenticated << "" << true << 1;
        // An empty access token is an unusable answer: the result is an error, with nothing stored
        // and no registration.
        QTest::newRow("empty access token") << "phone" << code
                                            << QJsonObject{{"access_token", ""}, {"refresh_token", "r"}, {"is_new_user", true}}
                                            << Status::Error << "internal_server_error" << false << 0;
        QTest::newRow("pending token without binding and no tokens")
            << "wechat" << "x" << QJsonObject{{"pending_token", "p"}, {"phone_binding_required", false}} << Status::Error
            << "internal_server_error" << false << 0;
        // Without is_new_user no registration is tracked, even though the sign-in succeeds.
        QTest::newRow("binding required without pending token signs in with the flag")
            << "phone" << code << QJsonObject{{"access_token", "a1"}, {"refresh_token", "r1"}, {"phone_binding_required", true}}
            << Status::Authenticated << "" << true << 0;
        QTest::newRow("no refresh token") << "phone" << code << QJsonObject{{"access_token", "a1"}}
                                          << Status::Authenticated << "" << true << 0;
        // is_new_user with the wrong type rejects the whole answer, not just the flag.
        QTest::newRow("unreadable answer") << "phone" << code << QJsonObject{{"access_token", "a1"}, {"is_new_user", "yes"}}
                                           << Status::Error << "internal_server_error" << false << 0;
        // A token containing CR LF is rejected, since it would be sent inside the authorization
        // header.
        QTest::newRow("token that could split a header")
            << "phone" << code << QJsonObject{{"access_token", "a\r\nX: 1"}, {"refresh_token", "r"}} << Status::Error
            << "internal_server_error" << false << 0;
    }
    void loginEndsInAFinalState()
    {
        QFETCH(QString, identity);
        QFETCH(QString, code);
        QFETCH(QJsonObject, answer);
        QFETCH(Status, expected);
        QFETCH(QString, errorType);
        QFETCH(bool, stored);
        QFETCH(int, registrations);

        AppFixture f;
        f.enableAdsTrack();
        AuthNotifier &auth = f.startedAuth();
        if (!answer.isEmpty())
            f.service.enqueue("POST", loginPath, FakeReply::json(200, answer));
        QSignalSpy invalid(&f.api(), &ApiClient::sessionInvalid);
        StatusLog log(auth);

        auto login = identity == "phone" ? auth.loginWithPhoneCode("13800000000", code) : auth.loginWithWechat(code);
        // Checked before awaiting: Loading is already emitted by the time the login call returns.
        QCOMPARE(log.seen.value(0), Status::Loading);
        QCoro::waitFor(login);

        QCOMPARE(auth.status(), expected);
        // Exactly two statuses: Loading, then the final one, with nothing in between.
        QCOMPARE(log.seen.size(), 2);
        QCOMPARE(auth.errorType(), errorType);
        if (expected == Status::Error)
            QVERIFY(!auth.errorMessage().isEmpty());
        QCOMPARE(f.tokens().getTokens().has_value(), stored);
        if (const auto *signedIn = std::get_if<AuthStateAuthenticated>(&auth.state()))
            QCOMPARE((TokenPair{signedIn->accessToken, signedIn->refreshToken}), *f.tokens().getTokens());

        QCOMPARE(f.channel->calls.size(), registrations);
        // QTRY, because the track event may reach the service after the login has finished; the
        // channel call is already made by then.
        QTRY_COMPARE(f.routes->trackEvents.size(), registrations);
        if (registrations) {
            QCOMPARE(f.channel->calls[0].method, QStringLiteral("trackRegister"));
            QCOMPARE(f.channel->calls[0].arguments,
                     (ChannelArguments{{"channel", QStringLiteral("corvane")}, {"isSuccess", true}}));
            QCOMPARE(f.routes->trackEvents[0], (QJsonObject{{"event_type", "register"}}));
            // Sent as the new user, so the protected endpoint does not sign them out again.
            QCOMPARE(f.service.requests("POST", trackPath).value(0).header("authorization"),
                     "Bearer " + f.tokens().accessToken().toLatin1());
        }
        // Neither a failed nor a successful login reports the session as invalid.
        QCOMPARE(invalid.count(), 0);
    }

    void aLoginThatCannotReachTheServiceEndsInError()
    {
        AppFixture f;
        AuthNotifier &auth = f.startedAuth();
        f.service.dropConnection(loginPath);
        QCoro::waitFor(auth.loginWithPhoneCode("13800000000", FakeAuthRoutes::devCode));
        QCOMPARE(auth.status(), Status::Error);
        QCOMPARE(auth.errorType(), QStringLiteral("network_error"));
        QCOMPARE(auth.errorMessage(), QStringLiteral("网络错误，请检查网络连接"));
    }

    void bindWithPendingToken_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("failure");   // scripted 422 type, or "" for the stand-in's own answer
        QTest::addColumn<QJsonObject>("answer"); // scripted 200 answer when not empty
        QTest::addColumn<int>("outcome");        // BindPhoneOutcome::Kind
        QTest::addColumn<Status>("expected");
        QTest::addColumn<QString>("message");

        const QString code = FakeAuthRoutes::devCode;
        QTest::newRow("bound, new user") << code << "" << QJsonObject() << int(BindPhoneOutcome::Kind::success)
                                         << Status::Authenticated << "";
        // A wrong code is a retry: the pending state stays so the user can enter the code again.
        QTest::newRow("wrong code: try again") << "000000" << "" << QJsonObject() << int(BindPhoneOutcome::Kind::retry)
                                               << Status::PendingPhoneBinding << "验证码错误，请重新输入";
        // An expired pending token or a phone bound elsewhere cannot be retried: the state becomes
        // Error with the same message.
        QTest::newRow("pending token expired") << code << "auth_pending_token_expired" << QJsonObject()
                                               << int(BindPhoneOutcome::Kind::failed) << Status::Error
                                               << "绑定已超时，请重新登录";
        QTest::newRow("phone bound elsewhere") << code << "auth_phone_already_bound" << QJsonObject()
                                               << int(BindPhoneOutcome::Kind::failed) << Status::Error
                                               << "该手机号已被其他账号绑定";
        QTest::newRow("answer without access token")
            << code << "" << QJsonObject{{"refresh_token", "r"}, {"is_new_user", true}} << int(BindPhoneOutcome::Kind::failed)
            << Status::Error << "服务器错误，请稍后重试";
    }
    void bindWithPendingToken()
    {
        QFETCH(QString, code);
        QFETCH(QString, failure);
        QFETCH(QJsonObject, answer);
        QFETCH(int, outcome);
        QFETCH(Status, expected);
        QFETCH(QString, message);

        AppFixture f;
        f.enableAdsTrack();
        AuthNotifier &auth = f.startedAuth();
        // Every row starts in the pending state, whose pending token the bind request must carry.
        QCoro::waitFor(auth.loginWithWechat("wx-pending"));
        QCOMPARE(auth.status(), Status::PendingPhoneBinding);
        // failNext turns the next bind into a 422 of that type; enqueue replaces the 200 answer.
        if (!failure.isEmpty())
            f.service.failNext("POST", bindPath, 422, failure);
        if (!answer.isEmpty())
            f.service.enqueue("POST", bindPath, FakeReply::json(200, answer));

        const BindPhoneOutcome result = awaitTask(auth.bindPhone("13900000000", code));
        QCOMPARE(int(result.kind), outcome);
        QCOMPARE(result.message, message);
        QCOMPARE(auth.status(), expected);
        // For a failed binding the notifier's error message equals the outcome's; the error type
        // is checked only where a 422 type was scripted.
        if (expected == Status::Error) {
            QCOMPARE(auth.errorMessage(), message);
            if (!failure.isEmpty())
                QCOMPARE(auth.errorType(), failure);
        }
        const bool signedIn = expected == Status::Authenticated;
        QCOMPARE(f.tokens().getTokens().has_value(), signedIn);
        QCOMPARE(f.channel->calls.size(), signedIn ? 1 : 0); // the bound phone is a new user
        const QJsonObject body = f.service.requests("POST", bindPath).value(0).json.toObject();
        // The pending token issued by the login, recognisable by its prefix, is sent in the body.
        QVERIFY(body.value("pending_token").toString().startsWith("pending-"));
    }

    // The binding's answer comes after the pending login it was made for has gone: it signs
    // nobody in, stores nothing and leaves the state as the user left it.
    void aBindingAnsweredAfterItsLoginWentSignsNobodyIn_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<Status>("expected");
        QTest::newRow("abandoned") << "abandoned" << Status::Unauthenticated;
        QTest::newRow("a newer pending login") << "newer login" << Status::PendingPhoneBinding;
    }
    void aBindingAnsweredAfterItsLoginWentSignsNobodyIn()
    {
        QFETCH(QString, meanwhile);
        QFETCH(Status, expected);
        AppFixture f;
        AuthNotifier &auth = f.startedAuth();
        QCoro::waitFor(auth.loginWithWechat("wx-pending"));
        // The bind answer is held for 2000 ms on the fixture's clock, and spinUntil makes sure the
        // request has left before the pending login goes.
        f.service.delay(bindPath, 2000);
        auto binding = auth.bindPhone("13900000000", FakeAuthRoutes::devCode);
        QVERIFY(spinUntil([&] { return f.service.count("POST", bindPath) == 1; }));
        if (meanwhile == QLatin1String("abandoned")) {
            auth.clearPending();
        } else {
            f.service.clearFaults(bindPath);
            // A new 'wx-pending' login replaces the one the binding was made for.
            QCoro::waitFor(auth.loginWithWechat("wx-pending"));
        }
        QCOMPARE(auth.status(), expected);
        // Releases the held answer, which now belongs to a login that is gone.
        f.clock.advance(std::chrono::milliseconds(2000));
        const BindPhoneOutcome result = awaitTask(std::move(binding));
        QCOMPARE(int(result.kind), int(BindPhoneOutcome::Kind::failed));
        // The outcome is failed with an empty message, and the state compared next is the one set
        // before the answer arrived.
        QCOMPARE(result.message, QString());
        QCOMPARE(auth.status(), expected);
        QVERIFY(!f.tokens().getTokens().has_value());
    }

    void signedInBindingSucceedsEvenWhenTheStateStaysEqual_data()
    {
        QTest::addColumn<bool>("flagged");
        QTest::newRow("flag set: cleared") << true;
        QTest::newRow("flag already clear: state unchanged") << false;
    }
    void signedInBindingSucceedsEvenWhenTheStateStaysEqual()
    {
        QFETCH(bool, flagged);
        AppFixture f;
        AuthNotifier &auth = f.startedAuth();
        // Tokens for account u9, sent back by the scripted login, so the binding's effect on that
        // account can be checked.
        const auto [access, refresh] = f.service.issueTokenPair("u9");
        f.service.enqueue("POST", loginPath,
                          FakeReply::json(200, QJsonObject{{"access_token", access},
                                                           {"refresh_token", refresh},
                                                           {"phone_binding_required", flagged}}));
        QCoro::waitFor(auth.loginWithPhoneCode("13800000001", FakeAuthRoutes::devCode));
        QCOMPARE(auth.phoneBindingRequired(), flagged);
        QSignalSpy changed(&auth, &AuthNotifier::stateChanged);

        const BindPhoneOutcome result = awaitTask(auth.bindPhone("13800000002", FakeAuthRoutes::devCode));
        QCOMPARE(result.kind, BindPhoneOutcome::Kind::success);
        // With the flag already clear, the new state equals the old one, so no stateChanged is
        // emitted; the outcome is still success.
        QCOMPARE(changed.count(), flagged ? 1 : 0);
        QCOMPARE(auth.state(), AuthState(AuthStateAuthenticated{access, refresh, false}));
        // The signed-in binding is authorised with the current access token, not a pending token.
        QCOMPARE(f.service.requests("POST", bindPath).value(0).header("authorization"), "Bearer " + access.toLatin1());
        QCOMPARE(f.routes->account("u9").phone, QStringLiteral("13800000002"));
    }

    void signedInBindingFailureIsAMessageToRetry()
    {
        AppFixture f;
        AuthNotifier &auth = f.signedIn();
        const AuthState before = auth.state();
        const BindPhoneOutcome result = awaitTask(auth.bindPhone("13800000002", "000000"));
        // A wrong code while signed in is a retry message, and the state stays exactly as it was.
        QCOMPARE(result, (BindPhoneOutcome{BindPhoneOutcome::Kind::retry, "验证码错误，请重新输入"}));
        QCOMPARE(auth.state(), before);
    }

    void bindingWhileSignedOutAsksForALoginWithoutARequest()
    {
        AppFixture f;
        AuthNotifier &auth = f.startedAuth();
        const BindPhoneOutcome result = awaitTask(auth.bindPhone("13800000002", FakeAuthRoutes::devCode));
        // Signed out and not pending: the outcome is a retry that asks for a login, and no request
        // is sent.
        QCOMPARE(result, (BindPhoneOutcome{BindPhoneOutcome::Kind::retry, "请先登录"}));
        QCOMPARE(f.service.count("POST", bindPath), 0);
    }

    void logoutSignsOutEverywhereAndResetsTheTheme()
    {
        AppFixture f;
        AuthNotifier &auth = f.signedIn();
        // Taken before logout, which removes the tokens that the logout request must still carry.
        const QByteArray bearer = "Bearer " + f.tokens().accessToken().toLatin1();
        ThemeModeNotifier &theme = f.container.read(themeModeProvider);
        // Dark is set so that the reset to System on logout can be seen.
        theme.setThemeMode(ThemeMode::Dark);

        QCoro::waitFor(auth.logout());
        QCOMPARE(auth.status(), Status::Unauthenticated);
        QCOMPARE(f.tokens().getTokens(), std::nullopt);
        QVERIFY(f.secrets->values.isEmpty());
        QCOMPARE(theme.state(), ThemeMode::System);
        QCOMPARE(f.prefs->values.value(ThemeModeNotifier::kThemeModeKey).toString(), QStringLiteral("system"));
        // QTRY, because the logout request may reach the service after logout() has completed
        // locally.
        QTRY_COMPARE(f.service.count("POST", "/api/v1/auth/logout"), 1);
        QCOMPARE(f.service.requests("POST", "/api/v1/auth/logout")[0].header("authorization"), bearer);
    }

    // The sign-in's store write waits on the keyring's prompt while the user signs out: the
    // sign-out stands, in memory and at rest, once the write finishes; the user is never shown
    // signed in on the way (with no pair in memory, requests would go without a bearer).
    void aSignOutWhileTheSignInIsStoredStands()
    {
        AppFixture f;
        AuthNotifier &auth = f.startedAuth();
        StatusLog log(auth);
        // With hold set, the secret store holds its operations; the login's write of the pair is
        // the one held.
        f.secrets->hold = true;
        auto login = auth.loginWithPhoneCode("13800000000", FakeAuthRoutes::devCode);
        QTRY_COMPARE(f.secrets->heldCount(), 1);
        // Cleared before logout, so the sign-out's own store operations are not held.
        f.secrets->hold = false;
        auto signOut = auth.logout();
        // Lets the sign-out run while the login's write is still held.
        pumpEvents();
        f.secrets->releaseHeld();
        QCoro::waitFor(login);
        QCoro::waitFor(signOut);

        QCOMPARE(log.seen, (QList<Status>{Status::Loading, Status::Unauthenticated}));
        QCOMPARE(f.tokens().getTokens(), std::nullopt);
        QVERIFY(f.secrets->values.isEmpty());
        // A new TokenStorage over the same prefs and secrets loads as a next launch would, and it
        // must find nothing.
        TokenStorage nextRun(*f.prefs, *f.secrets);
        QCoro::waitFor(nextRun.load());
        QCOMPARE(nextRun.getTokens(), std::nullopt);
    }

    void clearingLeavesOtherCasesAlone()
    {
        AppFixture f;
        AuthNotifier &auth = f.startedAuth();
        QCoro::waitFor(auth.loginWithWechat("wx-pending"));
        // clearError leaves a pending login alone; clearPending ends it.
        auth.clearError();
        QCOMPARE(auth.status(), Status::PendingPhoneBinding);
        auth.clearPending();
        QCOMPARE(auth.status(), Status::Unauthenticated);

        QCoro::waitFor(auth.loginWithPhoneCode("13800000000", "000000"));
        // clearPending leaves an error alone; clearError returns to signed out.
        auth.clearPending();
        QCOMPARE(auth.status(), Status::Error);
        auth.clearError();
        QCOMPARE(auth.status(), Status::Unauthenticated);

        QCoro::waitFor(auth.loginWithPhoneCode("13800000000", FakeAuthRoutes::devCode));
        // Neither clear call signs out an authenticated user.
        auth.clearPending();
        auth.clearError();
        QCOMPARE(auth.status(), Status::Authenticated);
    }
};

QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "test_auth_notifier.moc"
