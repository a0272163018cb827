/*
 * Tests AppPreferences, which reads and writes typed values through a key-value store. A
 * MemoryKeyValueStore shows the defaults on a fresh store, shows that writes are seen by any later
 * accessor over the same store, counts sync calls, and shows that stored values of the wrong kind
 * read as defaults. A SettingsKeyValueStore on an ini file shows that values keep their types
 * across a reload.
 */
#include "shared/services/app_preferences.h"
#include "shared/services/key_value_store.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>
#include <QTest>

class TestPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshInstallReadsDefaults()
    {
        MemoryKeyValueStore store;
        AppPreferences prefs(store);
        QCOMPARE(prefs.lastUpdateShowTime(), 0);
        QCOMPARE(prefs.userTermAgreed(), false);
        QCOMPARE(prefs.downloadHintDismissed(), false);
    }

    void writesAreSeenByANewAccessorAndTheTermsFlagIsSynced()
    {
        MemoryKeyValueStore store;
        // The accessor is a temporary, so the value must live in the store itself. Agreeing to the
        // terms leads to exactly one sync of the store.
        AppPreferences(store).setUserTermAgreed(true);
        QCOMPARE(store.syncs, 1);
        AppPreferences again(store);
        QVERIFY(again.userTermAgreed());
        again.setLastUpdateShowTime(20500);
        QCOMPARE(AppPreferences(store).lastUpdateShowTime(), 20500);
    }

    void valuesOfTheWrongKindReadAsAbsent()
    {
        MemoryKeyValueStore store;
        // No conversion between kinds takes place: the int 1 is not true, the string "True" is not
        // a bool, and "soon" is not a number.
        store.values.insert(AppPreferences::kUserTermAgreed, 1);
        store.values.insert(AppPreferences::kLastUpdateShowTime, QStringLiteral("soon"));
        store.values.insert(AppPreferences::kDownloadHintDismissed, QStringLiteral("True"));
        AppPreferences prefs(store);
        QCOMPARE(prefs.userTermAgreed(), false);
        QCOMPARE(prefs.lastUpdateShowTime(), 0);
        QCOMPARE(prefs.downloadHintDismissed(), false);
    }

    void iniFileKeepsTypesAcrossReload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.ini");
        {
            SettingsKeyValueStore store(path);
            AppPreferences prefs(store);
            prefs.setUserTermAgreed(true);
            prefs.setLastUpdateShowTime(20437);
            // sync writes the file before the store is destroyed at the end of the block, so the
            // reload below reads it from disk.
            store.sync();
        }
        SettingsKeyValueStore reloaded(path);
        AppPreferences prefs(reloaded);
        // The bool and int come back as their own kinds. Otherwise the wrong-kind rule would read
        // them as defaults.
        QVERIFY(prefs.userTermAgreed());
        QCOMPARE(prefs.lastUpdateShowTime(), 20437);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
