#include "features/auth/providers/sign_in_reactions.h"
#include "support/app_fixture.h"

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
        SignInReactions reactions(f.api(), auth, [&] { ++startLogin; }, [&] { ++pushBindPhone; });

        f.service.failNext("GET", "/api/v1/users/profile", status, type);
        const ApiResult<ApiResponse> result = awaitTask(f.api().get("/api/v1/users/profile"));
        QVERIFY(result.isErr());
        QCOMPARE(ApiErrorTypes::type(result.error().type()), type); // the caller still gets its failure
        QTRY_COMPARE(auth.isAuthenticated(), !signedOut);
        QCOMPARE(f.tokens().getTokens().has_value(), !signedOut);
        QCOMPARE(startLogin, logins);
        QCOMPARE(pushBindPhone, bindPages);
    }

    void aRealBindingDemandFromTheServiceOpensTheBindingPage()
    {
        AppFixture f;
        AuthNotifier &auth = f.signedIn("13800000005");
        int pushBindPhone = 0;
        SignInReactions reactions(f.api(), auth, [] {}, [&] { ++pushBindPhone; });
        f.service.markNeedsPhone("u13800000005");
        QVERIFY(awaitTask(f.api().get("/api/v1/users/profile")).isErr());
        QCOMPARE(pushBindPhone, 1);
        QVERIFY(auth.isAuthenticated());
    }
};

QTEST_GUILESS_MAIN(TestSignInReactions)
#include "test_sign_in_reactions.moc"
