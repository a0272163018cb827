/*
 * Tests SignInReactions, which watches failed API answers and reacts across the application. A
 * lost sign-in or an invalid refresh token signs the user out, drops the tokens and calls the
 * start-login callback once. A phone-binding demand calls the bind-phone callback, and other
 * failures change nothing. Each test builds its own AppFixture with a fake service, a clock and a
 * secret store, and counts callback calls through the two lambdas. Timing is covered too: a
 * refusal to a request sent while signed out must not undo a sign-in made in the meantime.
 */
#include "features/auth/providers/sign_in_reactions.h"
#include "features/auth/services/auth_api_service.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_auth_routes.h"

using namespace std::chrono_literals;

class TestSignInReactions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reactsToTheTwoApplicationWideFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<int>("logins");
        QTest::addColumn<int>("bindPages");

        // Both 401 types sign out and open the login once; 422 with phone_binding_required opens
        // the binding page once; quota_exceeded and a 500 leave everything as it was.
        QTest::newRow("lost sign-in") << 401 << "authentication_error" << true << 1 << 0;
        QTest::newRow("refresh token invalid") << 401 << "auth_refresh_token_invalid" << true << 1 << 0;
        QTest::newRow("phone binding required") << 422 << "phone_binding_required" << false << 0 << 1;
        QTest::newRow("quota exceeded") << 422 << "quota_exceeded" << false << 0 << 0;
        QTest::newRow("server error") << 500 << "internal_server_error" << false << 0 << 0;
    }
    void reactsToTheTwoApplicationWideFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, type);
        QFETCH(bool, signedOut);
        QFETCH(int, logins);
        QFETCH(int, bindPages);

        AppFixture f;
        AuthNotifier &auth = f.signedIn();
        int startLogin = 0;
        int pushBindPhone = 0;
        // The reactions stay connected only while this object lives, that is, for this test.
        SignInReactions reactions(f.api(), auth, [&] { ++startLogin; }, [&] { ++pushBindPhone; });

        f.service.failNext("GET", "/api/v1/users/profile", status, type);
        const ApiResult<ApiResponse> result = awaitTask(f.api().get("/api/v1/users/profile"));
        QVERIFY(result.isErr());
        // The reactions do not swallow the failure; the caller still receives the same error type.
        QCOMPARE(ApiErrorTypes::type(result.error().type()), type); // the caller still gets its failure
        // Retried because the sign-out may complete after the request has returned.
        QTRY_COMPARE(auth.isAuthenticated(), !signedOut);
        QCOMPARE(f.tokens().getTokens().has_value(), !signedOut);
        QCOMPARE(startLogin, logins);
        QCOMPARE(pushBindPhone, bindPages);
    }

    // A refused answer to a request sent signed out ends no sign-in made meanwhile: neither one
    // whose pair is still being stored (a keyring's unlock prompt) nor one already done. Before
    // the sign-in it opens the login.
    void aRefusalWhileSignedOutEndsNoSignIn_data()
    {
        QTest::addColumn<QString>("signIn"); // how far it is when the refusal comes
        QTest::addColumn<int>("logins");      // the login opened for the refusal
        QTest::newRow("its answer on its way") << "asked" << 1;
        QTest::newRow("its pair being stored") << "storing" << 0;
        QTest::newRow("done") << "done" << 0;
    }
    void aRefusalWhileSignedOutEndsNoSignIn()
    {
        QFETCH(QString, signIn);
        QFETCH(int, logins);
        AppFixture f;
        AuthNotifier &auth = f.auth();
        QCoro::waitFor(auth.initialized());
        int startLogin = 0;
        SignInReactions reactions(f.api(), auth, [&] { ++startLogin; }, [] {});
        const QString protectedPath = QStringLiteral("/api/v1/users/profile");
        // The protected request is answered only after 1000 ms, so the sign-in below starts while
        // it is pending.
        f.service.delay(protectedPath, 1000);
        QCoro::Task<ApiResult<ApiResponse>> refused = f.api().get(protectedPath);
        if (signIn == QLatin1String("asked"))
            f.service.delay(QLatin1String(AuthApiService::loginPath), 2000);
        // While hold is set, storing the token pair waits until releaseHeld.
        f.secrets->hold = signIn == QLatin1String("storing");
        QCoro::Task<> login = auth.loginWithPhoneCode(QStringLiteral("13800138000"), QLatin1String(FakeAuthRoutes::devCode));
        if (signIn == QLatin1String("storing"))
            QVERIFY(settleWithEvents(f.clock, [&] { return f.secrets->heldCount() > 0; }, 5s));
        if (signIn != QLatin1String("done"))
            QVERIFY(runWithEvents(f.clock, refused).has_value());
        f.secrets->hold = false;
        f.secrets->releaseHeld();
        QVERIFY(runWithEvents(f.clock, login));
        // In the done row the refusal is answered only after the login has completed.
        if (signIn == QLatin1String("done"))
            QVERIFY(runWithEvents(f.clock, refused).has_value());
        QCOMPARE(startLogin, logins);
        // In every row the user ends signed in with a stored pair.
        QVERIFY(auth.isAuthenticated());
        QVERIFY(f.tokens().getTokens().has_value());
    }

    void aRealBindingDemandFromTheServiceOpensTheBindingPage()
    {
        AppFixture f;
        AuthNotifier &auth = f.signedIn("13800000005");
        int pushBindPhone = 0;
        SignInReactions reactions(f.api(), auth, [] {}, [&] { ++pushBindPhone; });
        // Here the service itself demands binding for this user, rather than a failure queued with
        // failNext; the user stays signed in.
        f.service.markNeedsPhone("u13800000005");
        QVERIFY(awaitTask(f.api().get("/api/v1/users/profile")).isErr());
        QCOMPARE(pushBindPhone, 1);
        QVERIFY(auth.isAuthenticated());
    }
};

QTEST_GUILESS_MAIN(TestSignInReactions)
#include "test_sign_in_reactions.moc"
