/*
 * Tests the developer tooling: command-line options, deferred navigation once the app shell is
 * showing, the key file for the simulated device, and the simulated world of loudspeakers. Option
 * parsing is checked table by table as a pure function. Navigation is checked on a real router
 * inside an app fixture, driving it through login to home. The key file and the simulated world
 * run against temporary directories and a manual clock, so the checks do not touch real files or
 * depend on real time.
 */
#include "devsim/dev_tools.h"
#include "devsim/dev_world.h"
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "shared/core/router.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class TestDevTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Options accept both "--name value" and "--name=value". Arguments the tool does not know,
    // such as "-platform xcb", are passed over rather than rejected.
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("keyFile");
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("open");
        QTest::newRow("none") << QStringList{"miravo"} << true << false << "" << "" << "";
        QTest::newRow("simulated") << QStringList{"miravo", "--simulated-loudspeaker"} << true << true << "" << "" << "";
        QTest::newRow("key file, send")
            << QStringList{"miravo", "--simulated-key-file", "/tmp/k.json", "--send=/tmp/a.mp3", "-platform", "xcb"}
            << true << false << "/tmp/k.json" << "/tmp/a.mp3" << "";
        QTest::newRow("open, then send")
            << QStringList{"miravo", "--open", "/order-record", "--send", "/tmp/早安 1.mp3"} << true << false << ""
            << "/tmp/早安 1.mp3" << "/order-record";
        QTest::newRow("open with =") << QStringList{"miravo", "--open=/my-package"} << true << false << "" << "" << "/my-package";
        // An option that needs a value fails parsing when it is last, with nothing after it, or
        // when it is given an empty value after "=".
        QTest::newRow("missing value") << QStringList{"miravo", "--open"} << false << false << "" << "" << "";
        QTest::newRow("empty value") << QStringList{"miravo", "--send="} << false << false << "" << "" << "";
    }
    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, ok);
        QFETCH(bool, simulated);
        QFETCH(QString, keyFile);
        QFETCH(QString, send);
        QFETCH(QString, open);
        // Checks only whether parsing succeeded; the fields are read only when it did.
        const auto parsed = DevTools::parseOptions(arguments);
        QCOMPARE(parsed.isOk(), ok);
        if (!ok)
            return;
        QCOMPARE(parsed.value().simulatedLoudspeaker, simulated);
        QCOMPARE(parsed.value().keyFile, keyFile);
        QCOMPARE(parsed.value().sendFile, send);
        QCOMPARE(parsed.value().openLocation, open);
    }

    // The pushed pages come in a fixed order: the location to open first, then the send page.
    void navigationWaitsForTheShell_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("send");
        QTest::addColumn<QStringList>("pushed"); // route names on the root stack above the shell
        QTest::newRow("open") << "/order-record" << "" << QStringList{"orderRecord"};
        QTest::newRow("send") << "" << "早安.mp3" << QStringList{"deviceSend"};
        QTest::newRow("both") << "/my-package" << "早安.mp3" << QStringList{"myPackage", "deviceSend"};
    }
    // Navigation is held back until the shell route shows, then runs once. Later router moves do
    // not trigger it again.
    void navigationWaitsForTheShell()
    {
        QFETCH(QString, open);
        QFETCH(QString, send);
        QFETCH(QStringList, pushed);
        AppFixture f;
        f.signedIn();
        QTemporaryDir dir;
        DevOptions options;
        options.openLocation = open;
        // The file to send lives in the temporary directory and is never created, so only the path
        // is passed along.
        options.sendFile = send.isEmpty() ? QString() : dir.filePath(send);
        Router &router = f.container.read(routerProvider);
        QObject context;
        // The QObject context ties the pending navigation to this test's scope.
        DevTools::navigateWhenShellShows(options, f.container.handle(routerProvider), &context);
        // Collects named pages above the shell, so the shell and unnamed pages are left out of the
        // comparison.
        const auto pushedNames = [&] {
            QStringList names;
            for (const RoutePage &page : router.rootStack())
                if (page.name && !page.isShell)
                    names << *page.name;
            return names;
        };
        // Not before the shell: the splash and the login come first.
        router.go(QStringLiteral("/login"));
        pumpEvents();
        // At login nothing has been pushed beyond the single page on the root stack.
        QCOMPARE(router.rootStack().size(), 1);
        router.go(QStringLiteral("/home"));
        pumpEvents();
        QCOMPARE(pushedNames(), pushed);
        if (!send.isEmpty()) {
            const QVariantMap args = router.rootStack().last().args;
            QCOMPARE(args.value("filePath").toString(), dir.filePath(send));
            // The send page receives the full path and, separately, the bare file name.
            QCOMPARE(args.value("fileName").toString(), send);
        }
        // Once only: later moves open nothing more.
        for (qsizetype i = 0; i < pushed.size(); ++i)
            router.pop();
        // Popping what was pushed and switching branch would fire the navigation again if it were
        // not limited to one run.
        router.goBranch(1);
        pumpEvents();
        QCOMPARE(pushedNames(), QStringList());
    }

    // The key file is created with no read permission for group or others. A second call reads the
    // existing file back, and a malformed file is refused.
    void keyFileIsWrittenOnceOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("dev/simulated-device-link.json");
        const auto first = DevKeyFile::ensure(path);
        QVERIFY2(first.isOk(), qPrintable(first.isErr() ? first.error() : QString()));
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        const auto again = DevKeyFile::ensure(path);
        QCOMPARE(again.value().linkKey, first.value().linkKey); // read, not replaced
        // Two calls produce different content, so each fresh key file gets its own random key.
        QVERIFY(DevKeyFile::randomJson() != DevKeyFile::randomJson());

        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // link_key holds a number instead of the expected string, which ensure() must reject
        // rather than replace.
        broken.write("{\"link_key\": 1}");
        broken.close();
        const auto refused = DevKeyFile::ensure(path);
        QVERIFY(refused.isErr());
        // The error text must not repeat the key that was stored before.
        QVERIFY(!refused.error().contains(QString::fromLatin1(first.value().linkKey.toHex())));
    }

    // The world's loudspeakers start advertising only after one second of clock time.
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
        // The scan filter is the name prefix shared by both simulated loudspeakers.
        [[maybe_unused]] auto start = central.startScan({QStringLiteral("Tallibox")});
        pumpEvents(50);
        QVERIFY(seen.isEmpty());
        // Until the clock moves, the scan sees no device, even after 50 pumps.
        clock.advance(1000ms);
        pumpEvents(50);
        QCOMPARE(seen, (QStringList{"Tallibox-S1", "Tallibox-S2"}));
        // The second loudspeaker's storage 1 reports 2 * 1024 KB free.
        QCOMPARE(world->s2().storage(1)->freeKb(), qint64(2 * 1024));
        world->toggleS1Advertising();
        QVERIFY(!world->s1Advertising());
        // Hanging connects script a hang into the second loudspeaker. Toggling again empties the
        // connect script, which is checked here on the first.
        world->toggleHangingConnect();
        QVERIFY(world->connectHangs());
        QVERIFY(world->s2().device().connectScript == QList<SimConnectOutcome>{SimConnectOutcome::hang});
        world->toggleHangingConnect();
        QVERIFY(world->s1().device().connectScript.isEmpty());
        // Each toggle flips between the slow disconnect latency and the normal one.
        world->toggleSlowDisconnect();
        QCOMPARE(world->s2().device().disconnectLatency, DevWorld::slowDisconnect);
        world->toggleSlowDisconnect();
        QVERIFY(!world->disconnectIsSlow());
    }
};

QTEST_GUILESS_MAIN(TestDevTools)
#include "test_dev_tools.moc"
