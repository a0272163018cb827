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
        QVERIFY(QCoro::waitFor(save));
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
        QVERIFY(!QCoro::waitFor(storage.saveTokens({access, "r"})));
        QCOMPARE(storage.accessToken(), QStringLiteral("good"));
    }

    void withoutSecretStoreKeepsThePairForThisRunOnly()
    {
        secrets.available = false;
        TokenStorage storage(prefs, secrets);
        QCoro::waitFor(storage.load());
        QVERIFY(!storage.isPersistent());
        QVERIFY(QCoro::waitFor(storage.saveTokens({"a", "r"})));
        QCOMPARE(storage.getTokens(), std::optional(TokenPair{"a", "r"}));
        QVERIFY(prefs.values.isEmpty());
        QCOMPARE(logLines.filter("[W]").size(), 1);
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
