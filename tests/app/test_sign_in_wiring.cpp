#include "features/auth/providers/auth_notifier.h"
#include "shared/core/api_client.h"
#include "support/await_task.h"
#include "support/clock_pump.h"
#include "support/fake_auth_routes.h"
#include "ui/root_view_harness.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

// The running application reacts to a lost sign-in and to an account that needs a phone by
// opening the login or the phone binding, once however many requests fail.
class TestSignInWiring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failuresOpenTheirPageOnce()
    {
        RootViewHarness harness;
        FakeAuthRoutes::install(harness.service);
        QVERIFY(harness.start());
        Router &router = harness.router();
        router.go(QStringLiteral("/home"));
        QVERIFY(harness.signIn(QStringLiteral("13800000000")));
        AuthNotifier &auth = harness.container->read(authProvider);
        ApiClient &api = harness.container->read(apiClientProvider);
        const auto pagesNamed = [&](const QString &name) {
            return std::count_if(router.rootStack().begin(), router.rootStack().end(),
                                 [&](const RoutePage &page) { return page.name == name; });
        };

        harness.service.markNeedsPhone(QStringLiteral("u13800000000"));
        for (int i = 0; i < 2; ++i)
            QVERIFY(awaitTask(api.get(QStringLiteral("/api/v1/users/profile"))).isErr());
        QCOMPARE(router.location(), QStringLiteral("/bind-phone"));
        QCOMPARE(pagesNamed(QStringLiteral("bindPhone")), 1);
        QVERIFY(router.pop());

        harness.service.markNeedsPhone(QStringLiteral("u13800000000"), false);
        harness.service.expireAllAccessTokens();
        harness.service.invalidateRefreshTokens();
        for (int i = 0; i < 2; ++i)
            QVERIFY(awaitTask(api.get(QStringLiteral("/api/v1/users/profile"))).isErr());
        QTRY_VERIFY(!auth.isAuthenticated());
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QCOMPARE(pagesNamed(QStringLiteral("login")), 1);
    }

    // A lost sign-in while the secret store takes its time to remove the pair (a keyring's
    // unlock prompt): the user is signed out at once, and the login page opens and stays.
    void aLostSignInShowsTheLoginWhileTheStoreRemoves()
    {
        RootViewHarness harness;
        FakeAuthRoutes::install(harness.service);
        QVERIFY(harness.start());
        Router &router = harness.router();
        router.go(QStringLiteral("/home"));
        QVERIFY(harness.signIn(QStringLiteral("13800000000")));
        AuthNotifier &auth = harness.container->read(authProvider);
        auto &secrets = static_cast<FakeSecretStore &>(harness.container->read(secretStoreProvider));
        secrets.hold = true;

        harness.service.failNext("GET", "/api/v1/users/profile", 401, "authentication_error");
        ApiClient &api = harness.container->read(apiClientProvider);
        QVERIFY(awaitTask(api.get(QStringLiteral("/api/v1/users/profile"))).isErr());
        const auto loginShown = [&] {
            QQuickItem *page = harness.currentRootPage();
            return page && qmltest::findItem(page, QStringLiteral("phoneField"));
        };
        QTRY_VERIFY(loginShown());
        pumpEvents(); // the page's opening has run
        QCOMPARE(router.location(), QStringLiteral("/login"));
        QVERIFY(loginShown());
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(secrets.heldCount() > 0); // the removal still waits

        secrets.hold = false;
        secrets.releaseHeld();
        QTRY_VERIFY(secrets.values.isEmpty());
        QCOMPARE(router.location(), QStringLiteral("/login"));
    }
};

QTEST_MAIN(TestSignInWiring)
#include "test_sign_in_wiring.moc"
