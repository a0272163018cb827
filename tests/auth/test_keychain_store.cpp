#include "features/auth/services/token_storage.h"
#include "shared/services/secret_store.h"
#include "support/app_fixture.h"
#include "support/fake_platform.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

// The real credential store through qtkeychain. Runs where a Secret Service answers on the
// session bus (scripts/test starts a private one and insists on it); elsewhere there is nothing to talk to.
class TestKeychainStore : public QObject {
    Q_OBJECT

    // A service name of this run only, so a run never meets the entries of another.
    const QString service = QStringLiteral("Miravo-test-%1").arg(QCoreApplication::applicationPid());

private Q_SLOTS:
    void initTestCase()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            return;
        // scripts/test provides one; missing there, the check would pass without having run.
        if (qEnvironmentVariableIsSet("MIRAVO_REQUIRE_SECRET_SERVICE"))
            QFAIL("no Secret Service on the session bus");
        QSKIP("no Secret Service on the session bus");
    }

    void writesReadsAndRemovesOneEntry()
    {
        KeychainSecretStore store(service);
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("k"))).status, SecretStore::Status::NotFound);
        QVERIFY(QCoro::waitFor(store.write(QStringLiteral("k"), QStringLiteral("值 1"))));
        const SecretStore::ReadResult found = QCoro::waitFor(store.read(QStringLiteral("k")));
        QCOMPARE(found.status, SecretStore::Status::Found);
        QCOMPARE(found.value, QStringLiteral("值 1"));
        QVERIFY(QCoro::waitFor(store.write(QStringLiteral("k"), QStringLiteral("v2"))));
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("k"))).value, QStringLiteral("v2"));
        QVERIFY(QCoro::waitFor(store.remove(QStringLiteral("k"))));
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("k"))).status, SecretStore::Status::NotFound);
        QVERIFY(QCoro::waitFor(store.remove(QStringLiteral("k")))); // gone already: still a success
    }

    // What a restart sees: the pair saved by one run is the pair the next run loads, and a
    // sign-out leaves nothing for the run after it.
    void theSignInOutlivesTheRunThatSavedIt()
    {
        MemoryKeyValueStore prefs;
        {
            KeychainSecretStore store(service);
            TokenStorage firstRun(prefs, store);
            QCoro::waitFor(firstRun.load());
            QCOMPARE(QCoro::waitFor(firstRun.saveTokens({QStringLiteral("acc"), QStringLiteral("ref")})),
                     TokenStorage::Saved::atRest);
        }
        QVERIFY(prefs.values.isEmpty()); // never in the plain preferences

        KeychainSecretStore store(service);
        TokenStorage nextRun(prefs, store);
        QCoro::waitFor(nextRun.load());
        QVERIFY(nextRun.isPersistent());
        QCOMPARE(nextRun.getTokens(), std::optional(TokenPair{QStringLiteral("acc"), QStringLiteral("ref")}));

        QCoro::waitFor(nextRun.clearTokens());
        TokenStorage afterSignOut(prefs, store);
        QCoro::waitFor(afterSignOut.load());
        QCOMPARE(afterSignOut.getTokens(), std::nullopt);
    }

    // A lost sign-in signs out at once, while the keyring still removes the pair over the bus:
    // the login page opened for it must not find the user signed in.
    void aSignOutHoldsBeforeTheKeyringHasRemovedThePair()
    {
        AppFixture f;
        f.container.overrideWith<SecretStore>(secretStoreProvider, std::make_shared<KeychainSecretStore>(service));
        AuthNotifier &auth = f.signedIn();
        KeychainSecretStore store(service);
        QCOMPARE(QCoro::waitFor(store.read(QLatin1String(TokenStorage::kRefreshToken))).status,
                 SecretStore::Status::Found);

        QCoro::Task<> signOut = auth.localLogout();
        QCOMPARE(auth.status(), AuthNotifier::Status::Unauthenticated);
        QCOMPARE(f.tokens().getTokens(), std::nullopt);
        QCoro::waitFor(std::move(signOut));
        for (const char *key : {TokenStorage::kAccessToken, TokenStorage::kRefreshToken, TokenStorage::kUserToken})
            QCOMPARE(QCoro::waitFor(store.read(QLatin1String(key))).status, SecretStore::Status::NotFound);
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "test_keychain_store.moc"
