#include "devsim/dev_tools.h"
#include "devsim/dev_world.h"
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "support/clock_pump.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TestDevTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<QString>("send");
        QTest::newRow("none") << QStringList{"miravo"} << true << false << "" << "";
        QTest::newRow("simulated") << QStringList{"miravo", "--simulated-loudspeaker"} << true << true << "" << "";
        QTest::newRow("key file, send")
            << QStringList{"miravo", "--simulated-key-file", "/tmp/k.json", "--send=/tmp/a.mp3", "-platform", "xcb"}
            << true << false << "/tmp/k.json" << "/tmp/a.mp3";
        QTest::newRow("missing value") << QStringList{"miravo", "--open"} << false << false << "" << "";
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        QFETCH(bool, simulated);
        QFETCH(QString, keyFile);
        QFETCH(QString, send);
        const auto parsed = DevTools::parseOptions(arguments);
        QCOMPARE(parsed.isOk(), ok);
        if (!ok)
            return;
        QCOMPARE(parsed.value().simulatedLoudspeaker, simulated);
        QCOMPARE(parsed.value().keyFile, keyFile);
        QCOMPARE(parsed.value().sendFile, send);
    }

    void keyFileIsWrittenOnceOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("dev/simulated-device-link.json");
        const auto first = DevKeyFile::ensure(path);
        QVERIFY2(first.isOk(), qPrintable(first.isErr() ? first.error() : QString()));
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        const auto again = DevKeyFile::ensure(path);
        QCOMPARE(again.value().linkKey, first.value().linkKey); // read, not replaced
        QVERIFY(DevKeyFile::randomJson() != DevKeyFile::randomJson());

        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("{\"link_key\": 1}");
        broken.close();
        const auto refused = DevKeyFile::ensure(path);
        QVERIFY(refused.isErr());
        QVERIFY(!refused.error().contains(QString::fromLatin1(first.value().linkKey.toHex())));
    }

    void theWorldAdvertisesAfterASecond()
    {
        ManualClock clock;
        SimCentral central(clock);
        QTemporaryDir dir;
        const auto secrets = DevKeyFile::ensure(dir.filePath("k.json"));
        auto *world = new DevWorld(central, secrets.value());
        QStringList seen;
        connect(&central, &BleCentral::scanResults, &central, [&](const QList<BleScanResult> &results) {
            for (const BleScanResult &r : results)
                seen << r.name;
        });
        [[maybe_unused]] auto start = central.startScan({QStringLiteral("Tallibox")});
        pumpEvents(50);
        QVERIFY(seen.isEmpty());
        clock.advance(1000ms);
        pumpEvents(50);
        QCOMPARE(seen, (QStringList{"Tallibox-S1", "Tallibox-S2"}));
        QCOMPARE(world->s2().storage(1)->freeKb(), qint64(2 * 1024));
        world->toggleS1Advertising();
        QVERIFY(!world->s1Advertising());
    }
};

QTEST_GUILESS_MAIN(TestDevTools)
#include "test_dev_tools.moc"
