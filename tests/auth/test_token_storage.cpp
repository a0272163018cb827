#include "features/auth/services/token_storage.h"
#include "support/fake_platform.h"
#include "utils/logger.h"

#include <QCoro/QCoroTask>
#include <QTest>

class TestTokenStorage : public QObject {
    Q_OBJECT

    MemoryKeyValueStore prefs;
    FakeSecretStore secrets;
    QStringList logLines;

private Q_SLOTS:
    void init()
    {
        prefs = MemoryKeyValueStore();
        secrets = FakeSecretStore();
        logLines.clear();
        appLog().setSink([this](const QString &line) { logLines << line; });
    }
    void cleanup() { appLog().setSink(nullptr); }

    void saveWritesThreeKeysInOrderAndReadersSeeItAtOnce()
    {
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.load());
        auto save = storage.saveTokens({"acc", "ref"});
        // Visible before the writes have completed.
        QCOMPARE(storage.accessToken(), QStringLiteral("acc"));
        QCOMPARE(storage.refreshToken(), QStringLiteral("ref"));
        QCOMPARE(QCoro::waitFor(save), TokenStorage::Saved::atRest);
        QCOMPARE(secrets.operations.filter("write:"),
                 (QStringList{"write:_ACCESS_TOKEN", "write:_REFRESH_TOKEN", "write:_USER_TOKEN"}));
        QCOMPARE(secrets.values.value("_USER_TOKEN"), QStringLiteral("acc"));
        QVERIFY(prefs.values.isEmpty()); // never in the plain preferences

        TokenStorage nextRun(prefs, secrets);
        QCoro::waitFor(nextRun.load());
        QCOMPARE(nextRun.getTokens(), std::optional(TokenPair{"acc", "ref"}));
    }

    void emptyTextsArePresentButAMissingKeyIsNot()
    {
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.saveTokens({"", ""}));
        QCOMPARE(storage.getTokens(), std::optional(TokenPair{"", ""}));

        FakeSecretStore onlyAccess;
        onlyAccess.values.insert("_ACCESS_TOKEN", "a1");
        TokenStorage partial(prefs, onlyAccess);
        QCoro::waitFor(partial.load());
        QCOMPARE(partial.getTokens(), std::nullopt);
        QCOMPARE(partial.accessToken(), QStringLiteral("a1"));
        QCOMPARE(partial.refreshToken(), QString());
    }

    void clearRemovesInOrderAndWorksWhenNothingIsStored()
    {
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.clearTokens());
        QCoro::waitFor(storage.saveTokens({"a", "r"}));
        secrets.operations.clear();
        QCoro::waitFor(storage.clearTokens());
        QCOMPARE(secrets.operations, (QStringList{"remove:_ACCESS_TOKEN", "remove:_REFRESH_TOKEN", "remove:_USER_TOKEN"}));
        QVERIFY(secrets.values.isEmpty());
        QCOMPARE(storage.getTokens(), std::nullopt);
        QCOMPARE(storage.accessToken(), QString());
    }

    // A store that fails a write or a removal: the failure is reported, this run goes on with what
    // it was asked for, and the next start never reads a pair the user left (nor half of a new
    // one beside an old one); the removal is tried again until it succeeds.
    void aFailedStoreLeavesNoPairForTheNextStart_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<bool>("signOut"); // else a new pair is saved over "a0"/"r0"
        QTest::newRow("refresh token write fails") << QStringList{"write:_REFRESH_TOKEN"} << false;
        QTest::newRow("last write fails") << QStringList{"write:_USER_TOKEN"} << false;
        QTest::newRow("write and clean-up fail")
            << QStringList{"write:_REFRESH_TOKEN", "remove:_REFRESH_TOKEN", "remove:_ACCESS_TOKEN"} << false;
        QTest::newRow("sign-out, refresh token stays") << QStringList{"remove:_REFRESH_TOKEN"} << true;
        QTest::newRow("sign-out, nothing removed")
            << QStringList{"remove:_ACCESS_TOKEN", "remove:_REFRESH_TOKEN", "remove:_USER_TOKEN"} << true;
    }
    void aFailedStoreLeavesNoPairForTheNextStart()
    {
        QFETCH(QStringList, refused);
        QFETCH(bool, signOut);
        {
            TokenStorage earlier(prefs, secrets);
            QCoro::waitFor(earlier.load());
            QCOMPARE(QCoro::waitFor(earlier.saveTokens({"a0", "r0"})), TokenStorage::Saved::atRest);
        }
        secrets.refused = refused;
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.load());
        if (signOut) {
            QVERIFY(!QCoro::waitFor(storage.clearTokens()));
            QCOMPARE(storage.getTokens(), std::nullopt);
        } else {
            QCOMPARE(QCoro::waitFor(storage.saveTokens({"a1", "r1"})), TokenStorage::Saved::thisRunOnly);
            QCOMPARE(storage.getTokens(), std::optional(TokenPair{"a1", "r1"}));
        }
        QVERIFY(!logLines.filter("[W]").isEmpty());

        // The store still refuses: the next start reads no pair and tries the removal again.
        secrets.operations.clear();
        TokenStorage nextRun(prefs, secrets);
        QCoro::waitFor(nextRun.load());
        QCOMPARE(nextRun.getTokens(), std::nullopt);
        QCOMPARE(nextRun.accessToken(), QString());
        const bool somethingStayed = !secrets.values.isEmpty();
        QCOMPARE(secrets.operations.filter("remove:").size(), somethingStayed ? 3 : 0);

        // Once the removal goes through, nothing is left and a later sign-in is kept again.
        secrets.refused.clear();
        TokenStorage thirdRun(prefs, secrets);
        QCoro::waitFor(thirdRun.load());
        QCOMPARE(thirdRun.getTokens(), std::nullopt);
        QVERIFY(secrets.values.isEmpty());
        QVERIFY(prefs.values.isEmpty());
        QCOMPARE(QCoro::waitFor(thirdRun.saveTokens({"a2", "r2"})), TokenStorage::Saved::atRest);
        TokenStorage fourthRun(prefs, secrets);
        QCoro::waitFor(fourthRun.load());
        QCOMPARE(fourthRun.getTokens(), std::optional(TokenPair{"a2", "r2"}));
    }

    // A sign-in after a sign-out whose removal failed is kept: the new pair replaced every key.
    void aNewPairAfterAFailedRemovalIsKept()
    {
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.saveTokens({"a0", "r0"}));
        secrets.refused = QStringList{"remove:_REFRESH_TOKEN"};
        QVERIFY(!QCoro::waitFor(storage.clearTokens()));
        QCOMPARE(QCoro::waitFor(storage.saveTokens({"a1", "r1"})), TokenStorage::Saved::atRest);
        TokenStorage nextRun(prefs, secrets);
        QCoro::waitFor(nextRun.load());
        QCOMPARE(nextRun.getTokens(), std::optional(TokenPair{"a1", "r1"}));
    }

    // The app ends while a sign-out's removal waits on the keyring's unlock prompt: the next start
    // reads what is at rest then and must not find the user signed in.
    void aSignOutCutShortAtQuitStaysSignedOut()
    {
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.saveTokens({"a0", "r0"}));
        secrets.hold = true;
        auto clear = storage.clearTokens();
        QCOMPARE(secrets.heldCount(), 1);

        MemoryKeyValueStore prefsAtQuit = prefs;
        FakeSecretStore secretsAtQuit;
        secretsAtQuit.values = secrets.values;
        TokenStorage nextRun(prefsAtQuit, secretsAtQuit);
        QCoro::waitFor(nextRun.load());
        QCOMPARE(nextRun.getTokens(), std::nullopt);
        QVERIFY(secretsAtQuit.values.isEmpty());
        QVERIFY(prefsAtQuit.values.isEmpty());

        // Left to finish, the removal clears the marker: a later sign-in is kept again.
        secrets.hold = false;
        secrets.releaseHeld();
        QVERIFY(QCoro::waitFor(clear));
        QVERIFY(secrets.values.isEmpty());
        QVERIFY(prefs.values.isEmpty());
    }

    // The store answers a held write after operations begun later (a locked keyring answers all at
    // once): what stays at rest is what the last operation left, never a token of an earlier one.
    void aWriteFinishingLateNeverOutlivesALaterOperation_data()
    {
        QTest::addColumn<bool>("thenSignOut"); // else a second pair is saved
        QTest::newRow("sign-out") << true;
        QTest::newRow("newer pair") << false;
    }
    void aWriteFinishingLateNeverOutlivesALaterOperation()
    {
        QFETCH(bool, thenSignOut);
        TokenStorage storage(prefs, secrets);
        secrets.hold = true;
        auto first = storage.saveTokens({"a1", "r1"});
        secrets.hold = false;
        std::optional<QCoro::Task<bool>> signOut;
        std::optional<QCoro::Task<TokenStorage::Saved>> second;
        if (thenSignOut)
            signOut.emplace(storage.clearTokens());
        else
            second.emplace(storage.saveTokens({"a2", "r2"}));
        secrets.releaseHeld();
        QCoro::waitFor(first);
        if (signOut)
            QCoro::waitFor(*signOut);
        else
            QCoro::waitFor(*second);

        const QHash<QString, QString> expected = thenSignOut
            ? QHash<QString, QString>{}
            : QHash<QString, QString>{{"_ACCESS_TOKEN", "a2"}, {"_REFRESH_TOKEN", "r2"}, {"_USER_TOKEN", "a2"}};
        QCOMPARE(secrets.values, expected);
        TokenStorage nextRun(prefs, secrets);
        QCoro::waitFor(nextRun.load());
        QCOMPARE(nextRun.getTokens(), thenSignOut ? std::nullopt : std::optional(TokenPair{"a2", "r2"}));
    }

    void refusesTokensThatCouldSplitTheHeader_data()
    {
        QTest::addColumn<QString>("access");
        QTest::newRow("line feed") << "abc\r\nX-Evil: 1";
        QTest::newRow("non-ascii") << "tok\u00e9n";
        QTest::newRow("tab") << "a\tb";
    }
    void refusesTokensThatCouldSplitTheHeader()
    {
        QFETCH(QString, access);
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.saveTokens({"good", "good"}));
        QCOMPARE(QCoro::waitFor(storage.saveTokens({access, "r"})), TokenStorage::Saved::refused);
        QCOMPARE(storage.accessToken(), QStringLiteral("good"));
    }

    void withoutSecretStoreKeepsThePairForThisRunOnly()
    {
        secrets.available = false;
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.load());
        QVERIFY(!storage.isPersistent());
        QCOMPARE(QCoro::waitFor(storage.saveTokens({"a", "r"})), TokenStorage::Saved::thisRunOnly);
        QCOMPARE(storage.getTokens(), std::optional(TokenPair{"a", "r"}));
        // The store was asked again and failed: no secret reaches the preferences, only the mark
        // that the next start uses no pair at rest.
        QCOMPARE(prefs.values.keys(), QStringList{QLatin1String(TokenStorage::kRemovalPending)});
        QVERIFY(logLines.filter("[W]").size() >= 1);
        QVERIFY(!logLines.join('\n').contains("\ta"));
    }

    void plainValuesOfAnEarlierInstallationMoveIntoTheSecretStore()
    {
        prefs.values.insert("_ACCESS_TOKEN", "old-a");
        prefs.values.insert("_REFRESH_TOKEN", "old-r");
        prefs.values.insert("_USER_TOKEN", "old-a");
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.load());
        QCOMPARE(storage.getTokens(), std::optional(TokenPair{"old-a", "old-r"}));
        QCOMPARE(secrets.values.value("_REFRESH_TOKEN"), QStringLiteral("old-r"));
        QVERIFY(prefs.values.isEmpty());
        QVERIFY(prefs.syncs > 0);
    }

    void aNewerSaveWinsOverAnOlderOneStillWriting()
    {
        TokenStorage storage(prefs, secrets);
        auto first = storage.saveTokens({"a1", "r1"});
        auto second = storage.saveTokens({"a2", "r2"});
        QCoro::waitFor(first);
        QCoro::waitFor(second);
        QCOMPARE(secrets.values.value("_ACCESS_TOKEN"), QStringLiteral("a2"));
        QCOMPARE(secrets.values.value("_REFRESH_TOKEN"), QStringLiteral("r2"));
    }
};

QTEST_GUILESS_MAIN(TestTokenStorage)
#include "test_token_storage.moc"
