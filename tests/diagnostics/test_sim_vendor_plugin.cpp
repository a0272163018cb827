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
class TestSimVendorPlugin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanConnectListUploadDeleteFormat()
    {
        ManualClock clock;
        SimCentral central(clock);
        SimLoudspeaker *speaker = SimLoudspeaker::create(central, QStringLiteral("C4:AC:05:00:00:01"));
        speaker->advNotifyInterval.reset();
        speaker->addStorage(1, std::nullopt, true, 4096, 0);
        speaker->addFile(1, QStringLiteral("old.mp3"), QByteArray(3000, 'o'));
        auto plugin = std::make_shared<SimulatedVendorPlugin>(central, QList<SimLoudspeaker *>{speaker});
        JieliNativeService service(plugin);
        QList<JieliNativeEvent> events;
        QObject::connect(&service, &JieliNativeService::eventReceived, &service,
                         [&](const JieliNativeEvent &e) { events << e; });
        auto subscription = service.subscribe();
        const auto types = [&] {
            QStringList out;
            for (const auto &e : events)
                out << e.type;
            return out;
        };
        const auto run = [&](auto &&task) {
            auto local = std::move(task);
            return *runOnClock(clock, local, 10s);
        };

        QVERIFY(run(service.scan()).isOk());
        QVERIFY(advanceUntil(clock, [&] { return types().contains("onDeviceFound"); }));
        const BluetoothDeviceInfo found = *events.last().deviceInfo();
        QCOMPARE(found.id, speaker->bleDevice().id);
        QVERIFY(found.rssi.has_value());
        QVERIFY(run(service.stopScan()).isOk());
        QCOMPARE(types().last(), QStringLiteral("onScanComplete"));

        QVERIFY(run(service.connect(found.id)).isOk());
        QVERIFY(advanceUntil(clock, [&] { return types().contains("onStorageReady"); }));
        const JieliNativeEvent connected = events.at(types().indexOf("onConnected"));
        QCOMPARE(connected.data->value("vid").metaType().id(), QMetaType::Int);
        QCOMPARE(connected.data->value("vidHex").toString(), QStringLiteral("0x05D6"));
        QCOMPARE(connected.data->value("currentMode").toInt(), 1);

        QList<NativeFileInfo> files = run(service.listFiles(false)).value();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().size, 3000);
        QCOMPARE(run(service.getTotalSpace()).value().kb, 4096);
        QCOMPARE(run(service.getFileSize(files.first().cluster, files.first().devIndex)).value().fileSize, 3000);
        QVERIFY(run(service.listFiles(true)).value().isEmpty());
        QVERIFY(advanceUntil(clock, [&] { return types().last() == "onFileListUpdated"; }));

        QTemporaryDir dir;
        QFile local(dir.filePath("new.mp3"));
        local.open(QIODevice::WriteOnly);
        local.write(QByteArray(50000, 'n'));
        local.close();
        QVERIFY(run(service.uploadFile(local.fileName(), QStringLiteral("new.mp3"))).isOk());
        QVERIFY(advanceUntil(clock, [&] { return events.last().isProgress() && events.last().progressInfo()->progress == 100; }));
        const ProgressInfo done = *events.last().progressInfo();
        QCOMPARE(done.message, std::optional<QString>(QStringLiteral("发送完成")));
        QVERIFY(done.fileSize.has_value() && done.transferSpeed.has_value());
        QCOMPARE(speaker->fileBytes(1, QStringLiteral("new.mp3")).size(), 50000);

        // The same loudspeaker through the application's own link lists the file.
        JieliRcspService rcsp(central, clock, SimLoudspeaker::testSecretsLoader());
        QVERIFY(run(rcsp.connect(speaker->bleDevice())).isOk());
        QVERIFY(run(rcsp.getStorageDevices()).isOk());
        const auto listing = run(rcsp.listFiles());
        QVERIFY(listing.isOk());
        QStringList names;
        for (const FileInfo &f : listing.value().files)
            names << f.name;
        QVERIFY2(names.contains(QStringLiteral("new.mp3")), qPrintable(names.join(',')));
        {
            QCoro::Task<> leaving = rcsp.disconnect();
            QVERIFY(runOnClock(clock, leaving, 10s));
        }

        files = run(service.listFiles(false)).value();
        QVERIFY(run(service.deleteFile(files.first().cluster, files.first().devIndex)).isOk());
        QCOMPARE(types().last(), QStringLiteral("onFileDeleted"));
        QVERIFY(!speaker->hasEntry(1, QStringLiteral("old.mp3")));

        speaker->formatStatus = 1;
        QVERIFY(run(service.formatStorage()).isOk());
        QVERIFY(advanceUntil(clock, [&] { return events.last().isFormatProgress() && events.last().formatProgressInfo()->progress != 50; }));
        QCOMPARE(events.last().formatProgressInfo()->errorCode, std::optional<qint64>(12296));
        QVERIFY(speaker->hasEntry(1, QStringLiteral("new.mp3")));
        speaker->formatStatus = 0;
        QVERIFY(run(service.formatStorage()).isOk());
        QVERIFY(advanceUntil(clock, [&] { return events.last().isFormatProgress() && events.last().formatProgressInfo()->progress == 100; }));
        QVERIFY(speaker->entries(1).isEmpty());

        plugin->linkDropped();
        QCOMPARE(types().last(), QStringLiteral("onDisconnected"));
        QVERIFY(run(service.getFreeSpace()).isErr());
    }

    // Requests that overlap each get their outcome: a format with an upload under way, and two
    // uploads at once, each to its end.
    void everyAcceptedRequestGetsItsOutcome()
    {
        ManualClock clock;
        SimCentral central(clock);
        SimLoudspeaker *speaker = SimLoudspeaker::create(central, QStringLiteral("C4:AC:05:00:00:01"));
        speaker->advNotifyInterval.reset();
        speaker->addStorage(1, std::nullopt, true, 4096, 0);
        auto plugin = std::make_shared<SimulatedVendorPlugin>(central, QList<SimLoudspeaker *>{speaker});
        JieliNativeService service(plugin);
        QList<JieliNativeEvent> events;
        QObject::connect(&service, &JieliNativeService::eventReceived, &service,
                         [&](const JieliNativeEvent &e) { events << e; });
        auto subscription = service.subscribe();
        const auto run = [&](auto &&task) {
            auto local = std::move(task);
            return *runOnClock(clock, local, 10s);
        };
        const auto count = [&](bool format, int progress) {
            return std::count_if(events.cbegin(), events.cend(), [&](const JieliNativeEvent &e) {
                return format ? e.isFormatProgress() && e.formatProgressInfo()->progress == progress
                              : e.isProgress() && e.progressInfo()->progress == progress;
            });
        };
        QVERIFY(run(service.connect(speaker->bleDevice().id)).isOk());
        QVERIFY(advanceUntil(clock, [&] { return plugin->connected(); }));

        QTemporaryDir dir;
        const auto localFile = [&](const QString &name, int size) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(size, 'x'));
            return f.fileName();
        };
        QVERIFY(run(service.formatStorage()).isOk());
        QVERIFY(run(service.uploadFile(localFile("a.mp3", 200000), QStringLiteral("a.mp3"))).isOk());
        QVERIFY(run(service.uploadFile(localFile("b.mp3", 100000), QStringLiteral("b.mp3"))).isOk());
        QVERIFY(advanceUntil(clock, [&] { return count(true, 100) == 1 && count(false, 100) == 2; }, 10s));
        QVERIFY(speaker->hasEntry(1, QStringLiteral("a.mp3")));
        QVERIFY(speaker->hasEntry(1, QStringLiteral("b.mp3")));
    }
};

QTEST_GUILESS_MAIN(TestSimVendorPlugin)
#include "test_sim_vendor_plugin.moc"
