#include "features/auth/providers/auth_notifier.h"
#include "shared/core/api_client.h"
#include "support/await_task.h"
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
        AuthNotifier &auth = harness.container->read(authProvider);
        QCoro::waitFor(auth.initialized());
        QCoro::waitFor(auth.loginWithPhoneCode(QStringLiteral("13800000000"), QLatin1String(FakeAuthRoutes::devCode)));
        QVERIFY(auth.isAuthenticated());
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
};

QTEST_MAIN(TestSignInWiring)
#include "test_sign_in_wiring.moc"
