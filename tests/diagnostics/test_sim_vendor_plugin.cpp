/*
 * Exercises a simulated vendor plugin over simulated loudspeakers through JieliNativeService, with
 * all asynchronous work driven by a manual clock. A fixture builds the central, one loudspeaker,
 * the plugin and the service, and records each event the service emits in order. Tests run each
 * service task on the clock, then advance time until an expected event shows up. The first test
 * walks one session from scan to link drop and cross-checks the upload through JieliRcspService.
 * The second overlaps a format with two uploads and counts the final progress events.
 */
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "devsim/sim_vendor_plugin.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "features/diagnostics/services/jieli_native_service.h"
#include "support/await_task.h"
#include "support/clock_pump.h"
#include "support/manual_clock.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The simulated vendor plugin over a simulated loudspeaker, end to end through the client.
namespace {
// One loudspeaker with an empty storage 1, its plugin, and the events the client heard.
struct PluginFixture {
    PluginFixture()
    {
        speaker->advNotifyInterval.reset();
        // Storage 1 is the only storage; its 4096 is what getTotalSpace later reports as kb.
        speaker->addStorage(1, std::nullopt, true, 4096, 0);
        // Events are appended in arrival order, and the tests rely on that order by reading last()
        // and indexOf.
        QObject::connect(&service, &JieliNativeService::eventReceived, &service,
                         [this](const JieliNativeEvent &e) { events << e; });
    }
    template<typename Task>
    auto run(Task &&task)
    {
        // runOnClock takes the task by reference, so it is moved into a local that stays alive
        // while the clock is pumped for up to 10s; the dereferenced result is the task's outcome.
        auto local = std::move(task);
        return *runOnClock(clock, local, 10s);
    }

    // Members initialize in declaration order, and each one needs the one before it: clock,
    // central, speaker, plugin, service, then the subscription.
    ManualClock clock;
    SimCentral central{clock};
    SimLoudspeaker *speaker = SimLoudspeaker::create(central, QStringLiteral("C4:AC:05:00:00:01"));
    std::shared_ptr<SimulatedVendorPlugin> plugin =
        std::make_shared<SimulatedVendorPlugin>(central, QList<SimLoudspeaker *>{speaker});
    JieliNativeService service{plugin};
    QList<JieliNativeEvent> events;
    // Held for the fixture's whole lifetime, alongside the service it came from.
    std::unique_ptr<NativeEventSubscription> subscription = service.subscribe();
};
} // namespace

class TestSimVendorPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanConnectListUploadDeleteFormat()
    {
        PluginFixture f;
        // A 3000-byte file that the listing, size and delete checks below expect.
        f.speaker->addFile(1, QStringLiteral("old.mp3"), QByteArray(3000, 'o'));
        // Rebuilt from the recorded events on every call, so it always reflects the latest state.
        const auto types = [&] {
            QStringList out;
            for (const auto &e : f.events)
                out << e.type;
            return out;
        };

        // The scan call only starts the scan; found devices arrive later as events while the clock
        // advances.
        QVERIFY(f.run(f.service.scan()).isOk());
        QVERIFY(advanceUntil(f.clock, [&] { return types().contains("onDeviceFound"); }));
        // advanceUntil stops as soon as a device is found, so the last event is that device.
        const BluetoothDeviceInfo found = *f.events.last().deviceInfo();
        QCOMPARE(found.id, f.speaker->bleDevice().id);
        QVERIFY(found.rssi.has_value());
        QVERIFY(f.run(f.service.stopScan()).isOk());
        QCOMPARE(types().last(), QStringLiteral("onScanComplete"));

        QVERIFY(f.run(f.service.connect(found.id)).isOk());
        QVERIFY(advanceUntil(f.clock, [&] { return types().contains("onStorageReady"); }));
        const JieliNativeEvent connected = f.events.at(types().indexOf("onConnected"));
        // The connect payload must carry vid as an integer, next to its hex string form.
        QCOMPARE(connected.data->value("vid").metaType().id(), QMetaType::Int);
        QCOMPARE(connected.data->value("vidHex").toString(), QStringLiteral("0x05D6"));
        QCOMPARE(connected.data->value("currentMode").toInt(), 1);

        QList<NativeFileInfo> files = f.run(f.service.listFiles(false)).value();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().size, 3000);
        QCOMPARE(f.run(f.service.getTotalSpace()).value().kb, 4096);
        QCOMPARE(f.run(f.service.getFileSize(files.first().cluster, files.first().devIndex)).value().fileSize, 3000);
        // With true the call itself returns an empty list, and the real listing arrives as an
        // onFileListUpdated event.
        QVERIFY(f.run(f.service.listFiles(true)).value().isEmpty());
        QVERIFY(advanceUntil(f.clock, [&] { return types().last() == "onFileListUpdated"; }));

        QTemporaryDir dir;
        QFile local(dir.filePath("new.mp3"));
        local.open(QIODevice::WriteOnly);
        local.write(QByteArray(50000, 'n'));
        local.close();
        QVERIFY(f.run(f.service.uploadFile(local.fileName(), QStringLiteral("new.mp3"))).isOk());
        // Upload progress is reported in steps; 100 marks the end and carries the completion
        // message, size and speed.
        QVERIFY(advanceUntil(f.clock, [&] { return f.events.last().isProgress() && f.events.last().progressInfo()->progress == 100; }));
        const ProgressInfo done = *f.events.last().progressInfo();
        QCOMPARE(done.message, std::optional<QString>(QStringLiteral("发送完成")));
        QVERIFY(done.fileSize.has_value() && done.transferSpeed.has_value());
        QCOMPARE(f.speaker->fileBytes(1, QStringLiteral("new.mp3")).size(), 50000);

        // The same loudspeaker through the application's own link lists the file.
        JieliRcspService rcsp(f.central, f.clock, SimLoudspeaker::testSecretsLoader());
        QVERIFY(f.run(rcsp.connect(f.speaker->bleDevice())).isOk());
        QVERIFY(f.run(rcsp.getStorageDevices()).isOk());
        const auto listing = f.run(rcsp.listFiles());
        QVERIFY(listing.isOk());
        QStringList names;
        for (const FileInfo &f : listing.value().files)
            names << f.name;
        QVERIFY2(names.contains(QStringLiteral("new.mp3")), qPrintable(names.join(',')));
        {
            QCoro::Task<> leaving = rcsp.disconnect();
            QVERIFY(runOnClock(f.clock, leaving, 10s));
        }

        files = f.run(f.service.listFiles(false)).value();
        QVERIFY(f.run(f.service.deleteFile(files.first().cluster, files.first().devIndex)).isOk());
        QCOMPARE(types().last(), QStringLiteral("onFileDeleted"));
        QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("old.mp3")));

        // A nonzero formatStatus makes the format fail: the wait skips progress 50, expects error
        // code 12296, and the files survive.
        f.speaker->formatStatus = 1;
        QVERIFY(f.run(f.service.formatStorage()).isOk());
        QVERIFY(advanceUntil(f.clock, [&] { return f.events.last().isFormatProgress() && f.events.last().formatProgressInfo()->progress != 50; }));
        QCOMPARE(f.events.last().formatProgressInfo()->errorCode, std::optional<qint64>(12296));
        QVERIFY(f.speaker->hasEntry(1, QStringLiteral("new.mp3")));
        f.speaker->formatStatus = 0;
        QVERIFY(f.run(f.service.formatStorage()).isOk());
        QVERIFY(advanceUntil(f.clock, [&] { return f.events.last().isFormatProgress() && f.events.last().formatProgressInfo()->progress == 100; }));
        QVERIFY(f.speaker->entries(1).isEmpty());

        // The drop is reported at once, with no clock advance, and requests after it fail.
        f.plugin->linkDropped();
        QCOMPARE(types().last(), QStringLiteral("onDisconnected"));
        QVERIFY(f.run(f.service.getFreeSpace()).isErr());
    }

    // Requests that overlap each get their outcome: a format with an upload under way, and two
    // uploads at once, each to its end.
    void everyAcceptedRequestGetsItsOutcome()
    {
        PluginFixture f;
        // Counts progress events that reached the given value, for either format or upload
        // progress.
        const auto count = [&](bool format, int progress) {
            return std::count_if(f.events.cbegin(), f.events.cend(), [&](const JieliNativeEvent &e) {
                return format ? e.isFormatProgress() && e.formatProgressInfo()->progress == progress
                              : e.isProgress() && e.progressInfo()->progress == progress;
            });
        };
        QVERIFY(f.run(f.service.connect(f.speaker->bleDevice().id)).isOk());
        // Waits for the plugin side, so the requests below are all made on a live link.
        QVERIFY(advanceUntil(f.clock, [&] { return f.plugin->connected(); }));

        QTemporaryDir dir;
        const auto localFile = [&](const QString &name, int size) {
            // The QFile closes when the lambda returns, so the data is written before the upload
            // reads it.
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(size, 'x'));
            return f.fileName();
        };
        QVERIFY(f.run(f.service.formatStorage()).isOk());
        QVERIFY(f.run(f.service.uploadFile(localFile("a.mp3", 200000), QStringLiteral("a.mp3"))).isOk());
        QVERIFY(f.run(f.service.uploadFile(localFile("b.mp3", 100000), QStringLiteral("b.mp3"))).isOk());
        // The format is requested first, then the two uploads; each must finish exactly once, with
        // one format and two uploads reaching 100.
        QVERIFY(advanceUntil(f.clock, [&] { return count(true, 100) == 1 && count(false, 100) == 2; }, 10s));
        QVERIFY(f.speaker->hasEntry(1, QStringLiteral("a.mp3")));
        QVERIFY(f.speaker->hasEntry(1, QStringLiteral("b.mp3")));
    }
};

QTEST_GUILESS_MAIN(TestSimVendorPlugin)
#include "test_sim_vendor_plugin.moc"
