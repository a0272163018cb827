/*
 * Drives the RCSP diagnostics page state against a simulated BLE central and loudspeaker, and
 * checks what the page logs and exposes. Each test builds a fixture that swaps the toaster,
 * dialogs, file picker, clipboard and BLE central in the provider container for fakes, then opens
 * the page through the router. Tests call the page's coroutines and advance the fixture clock
 * until the tasks finish, or until a log line or flag appears. The fixture records every log line,
 * oldest first, and most checks compare those lines. Closing the page is done by resetting it or
 * by popping the router, and later output must not reach the log.
 */
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "features/device/providers/device_connection.h"
#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/diagnostics/pages/jieli_rcsp_test_page_state.h"
#include "shared/core/router.h"
#include "shared/services/clipboard.h"
#include "shared/services/dialog_service.h"
#include "shared/services/file_dialogs.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_clipboard.h"
#include "support/fake_dialog_service.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_toaster.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// The RCSP page pushed on the router over one simulated loudspeaker with a storage.
struct RcspPageFixture : AppFixture {
    // Fakes that the tests configure and read back. Each one is shared with the container, so the
    // page sees the same object the test inspects.
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    // Raw pointers into the simulation. The container owns the central through the override, and
    // the central owns the speaker created on it.
    SimCentral *central = nullptr;
    SimLoudspeaker *speaker = nullptr;
    // Holds the local files the picker fake returns. Its files are removed when the fixture ends.
    QTemporaryDir dir;
    // Created only by open(). Tests reset it to simulate closing the page.
    std::unique_ptr<JieliRcspTestPageState> page;

    // Each override must be in place before open() reads the container, so every test builds the
    // fixture first and opens the page afterwards.
    RcspPageFixture()
    {
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<FileDialogs>(fileDialogsProvider, files);
        container.overrideWith<Clipboard>(clipboardProvider, clipboard);
        // The central runs on the fixture clock, so BLE timing moves only when a test advances
        // that clock.
        auto sim = std::make_shared<SimCentral>(clock);
        central = sim.get();
        container.overrideWith<BleCentral>(bleCentralProvider, sim);
        // The connection is rebuilt from the overridden central and clock with the simulator's
        // test secrets, so authentication works against the simulated speaker.
        container.overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([](ProviderContainer &c) {
            return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                      SimLoudspeaker::testSecretsLoader());
        }));
        SimAdvertising ad;
        ad.name = QStringLiteral("Tallibox-S1");
        speaker = SimLoudspeaker::create(*central, ad.macText(), ad);
        // Turns off idle advertising notifications, so a link carries only traffic the page itself
        // starts. One test turns them back on to keep an otherwise idle link open.
        speaker->advNotifyInterval.reset();
        // The connect test later reads this storage's total back as 2.00 MB.
        speaker->addStorage(1, std::nullopt, true, 2048, 0);
    }
    // The page goes first, and the extra event pump delivers its deferred deletions while the
    // container and simulation it used still exist.
    ~RcspPageFixture() { page.reset(); pumpEvents(); }

    JieliRcspTestPageState &open()
    {
        // Pushes the page's route so that a later pop of the router counts as closing the page.
        [[maybe_unused]] auto pushed = container.read(routerProvider).pushNamed(QStringLiteral("rcspTest"));
        page = std::make_unique<JieliRcspTestPageState>();
        // Every line, also those the 100-line panel has dropped.
        QObject::connect(page->logs(), &QAbstractItemModel::rowsInserted, page.get(),
                         [this] { history << page->logs()->text(0).mid(11); });
        page->setContainer(&container);
        // attach() runs after setContainer() because the page reads its services from the
        // container. The pump lets the start-up lines reach history.
        page->attach();
        pumpEvents();
        return *page;
    }
    // The default 60 s limit is in simulated clock time, not wall time.
    void run(QCoro::Task<> task, std::chrono::milliseconds limit = 60s)
    {
        // Moving the task into a local keeps the coroutine alive while runOnClock drives the
        // clock. A timeout stops the whole test binary instead of leaving a half-run page behind.
        QCoro::Task<> local = std::move(task);
        if (!runOnClock(clock, local, limit))
            qFatal("page operation did not finish");
    }
    // Connected and ready, with the automatic fetch done.
    JieliRcspTestPageState &connected()
    {
        // The wait below covers the storage fetch the page starts on its own after connecting, so
        // tests begin from a settled state.
        JieliRcspTestPageState &p = open();
        run(p.connectDevice(speaker->bleDevice()));
        advanceUntil(clock, [&] { return !p.isLoadingStorageInfo(); });
        return p;
    }
    // Oldest first, without the time.
    QStringList lines() const { return history; }
    QStringList history;
    // Writes `size` bytes of 'x' to the file and returns its path. The upload test uses 20000
    // bytes, which the page shows as 19.5 KB (20000 / 1024 ≈ 19.53).
    QString localFile(const QString &name, int size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return path;
    }
};

} // namespace

// The slots run in order, each with a fresh fixture, so no state carries over from one test to the
// next.
class TestRcspTestPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithItsOwnServiceAndLogsStateChanges()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        QVERIFY(page.service());
        // The page gets its own RCSP service, a different object from the connection's shared
        // service.
        QVERIFY(page.service() != &f.container.read(deviceConnectionProvider).shared());
        // Index 0 is the first line logged after open(), the page's start-up message.
        QVERIFY(f.lines().first().startsWith(QStringLiteral("页面初始化完成")));
        QVERIFY(page.secondaryAuthEnabled());
        // The default batch size is 10, which batchDescription also shows.
        QCOMPARE(page.batchCount(), 10);
    }

    void scanListsEachDeviceOnceAndStops()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        // With advertising off, the scan starts and stays empty until the test advertises by hand.
        f.speaker->device().advertising = false;
        QCoro::Task<> scan = page.startScan();
        pumpEvents();
        QVERIFY(page.isScanning());
        f.speaker->device().advertise();
        pumpEvents();
        SimAdvertising louder;
        louder.name = QStringLiteral("Tallibox-S1");
        louder.rssi = -20;
        // A second advertisement from the same device with a stronger RSSI (-20). The list still
        // holds one row and keeps the first reading of -60, so a device is added once and never
        // updated.
        f.speaker->setAdvertising(louder);
        f.speaker->device().advertise();
        pumpEvents();
        QCOMPARE(page.deviceCount(), 1);
        QCOMPARE(page.devices().devices().first().rssi, -60);
        f.run(page.stopScan());
        // The scan coroutine finishes only after the stop, and the summary line reports the one
        // device found.
        QVERIFY(runOnClock(f.clock, scan));
        QVERIFY(!page.isScanning());
        const QStringList lines = f.lines();
        QVERIFY(lines.contains(QStringLiteral("开始扫描杰理设备 (关键字: Tallibox)...")));
        QVERIFY(lines.contains(QStringLiteral("发现设备: Tallibox-S1 (%1) RSSI: -60").arg(f.speaker->bleDevice().id)));
        QVERIFY(lines.contains(QStringLiteral("连接状态: 扫描中")));
        QVERIFY(lines.contains(QStringLiteral("已停止扫描")));
        QVERIFY(lines.contains(QStringLiteral("扫描完成，共发现 1 个设备")));
        // A new scan starts empty.
        f.speaker->device().advertising = false;
        // Advertising is off again, so the count of 0 shows that starting a scan clears the
        // earlier list.
        QCoro::Task<> again = page.startScan();
        pumpEvents();
        QCOMPARE(page.deviceCount(), 0);
        // The scan button while scanning acts as stop. That lets the pending task finish.
        page.scanPressed(); // stop
        QVERIFY(runOnClock(f.clock, again));
    }

    // With the adapter off: a stop ends the waiting scan at once (its count line comes with the
    // stop), and a scan that ends after a newer one started touches nothing of the newer one.
    void aStoppedScanNeverTouchesANewerOne()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        // With the adapter off the scan waits and finds nothing, which makes the timing of the
        // stop the only thing that ends it.
        f.central->setAdapterState(BleCentralAdapterState::off);
        QCoro::Task<> first = page.startScan();
        pumpEvents();
        f.run(page.stopScan());
        pumpEvents();
        // The first task has finished after the stop and a pump, with no clock advance, and its
        // summary line appears once.
        QVERIFY(first.isReady());
        QCOMPARE(f.lines().count(QStringLiteral("扫描完成，共发现 0 个设备")), 1);

        // Stop and scan again in one go: the stopped scan's end comes after the new one began.
        QCoro::Task<> second = page.startScan();
        pumpEvents();
        QCoro::Task<> stop = page.stopScan();
        // The start comes right after the stop, before any pump, so the second scan's end arrives
        // after the third scan has begun.
        QCoro::Task<> third = page.startScan();
        QVERIFY(page.isScanning());
        pumpEvents();
        QVERIFY(second.isReady() && stop.isReady());
        // After the pump the second scan and the stop have finished, yet the page still scans, so
        // the old scan's end did not clear the newer scan's flag.
        QVERIFY(page.isScanning());
        f.central->setAdapterState(BleCentralAdapterState::on);
        // Turning the adapter on lets the third scan see the speaker. The extra 5 s shows that the
        // scan keeps running without a stop.
        QVERIFY(advanceUntil(f.clock, [&] { return page.deviceCount() == 1; }, 5s));
        f.clock.advance(5s);
        pumpEvents();
        QVERIFY(page.isScanning());
        // The second scan wrote no summary of its own, and nothing reported a count of 1 before
        // the third scan stopped.
        QCOMPARE(f.lines().count(QStringLiteral("扫描完成，共发现 0 个设备")), 1);
        QVERIFY(!f.lines().contains(QStringLiteral("扫描完成，共发现 1 个设备")));
        page.scanPressed(); // stop
        QVERIFY(runOnClock(f.clock, third));
        QVERIFY(!page.isScanning());
        // Only the third scan's summary, with its one device, is the final line.
        QCOMPARE(f.lines().last(), QStringLiteral("扫描完成，共发现 1 个设备"));
    }

    void connectStopsTheScanAndReportsTheDevice()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        // One 1536-byte file and one folder give the two entries the listing must report.
        f.speaker->addFile(1, QStringLiteral("a.mp3"), QByteArray(1536, 'a'));
        f.speaker->addFolder(1, QStringLiteral("MUSIC"));
        QCoro::Task<> scan = page.startScan();
        advanceUntil(f.clock, [&] { return page.deviceCount() == 1; });
        // Connecting from the list while a scan runs stops the scan first. Line order checks this:
        // the stop line comes before the connect line.
        page.connectRow(0);
        QVERIFY(runOnClock(f.clock, scan));
        // After connecting, the page fetches storages, space and the root listing by itself, then
        // sizes. Both waits let the whole chain finish.
        QVERIFY(advanceUntil(f.clock, [&] { return page.isReady() && !page.isLoadingStorageInfo(); }));
        QVERIFY(advanceUntil(f.clock, [&] { return !page.isFetchingSizes(); }));
        QVERIFY(!page.isScanning());
        const QStringList lines = f.lines();
        const int connectAt = int(lines.indexOf(QStringLiteral("正在连接设备: Tallibox-S1")));
        QVERIFY(connectAt > lines.indexOf(QStringLiteral("已停止扫描")));
        QVERIFY(lines.contains(QStringLiteral("✅ 设备连接成功")));
        // 1494 is 0x5d6 in hex, and the log shows both forms.
        QVERIFY(lines.contains(QStringLiteral("🏭 VID: 1494 (0x5d6)")));
        // 4611 is 0x1203 in hex, which matches the digits of the version string.
        QVERIFY(lines.contains(QStringLiteral("💾 固件: V_1.2.0.3 (4611)")));
        QVERIFY(lines.contains(QStringLiteral("🔐 认证密钥: 8 字节 ✓")));
        QVERIFY(lines.contains(QStringLiteral("📊 实际协商 MTU: %1 字节").arg(page.service()->mtuSize())));
        QVERIFY(lines.contains(QStringLiteral("✅ 找到 1 个存储设备:")));
        // The 2048 given to addStorage shows as 2.00 MB.
        QVERIFY(lines.contains(QStringLiteral("✅ 总容量: 2.00 MB")));
        QVERIFY(lines.contains(QStringLiteral("📂 获取文件列表...")));
        QVERIFY(lines.contains(QStringLiteral("✅ 找到 2 个文件/文件夹 (isEnd=true)")));
        QCOMPARE(page.fileCount(), 2);
        QCOMPARE(page.selectedName(), QStringLiteral("Tallibox-S1"));
        QCOMPARE(page.connectionStateName(), QStringLiteral("已就绪"));
        QCOMPARE(page.totalSpaceDisplay(), QStringLiteral("2.00 MB"));
        // Compared through the page's own formatter, so the test does not depend on how much space
        // the files use.
        QCOMPARE(page.freeSpaceDisplay(), JieliRcspTestPageState::spaceDisplay(f.speaker->storage(1)->freeKb()));
        QVERIFY(page.usedLine().startsWith(QStringLiteral("已用: ")));
        QCOMPARE(page.pathLine(), QStringLiteral("路径: /根目录"));
        QVERIFY(!page.canGoBack());
        // Key bytes appear only as their count.
        const QString keyHex = QString::fromLatin1(QByteArray::fromHex("0102030405060708").toHex(' ').toUpper());
        for (const QString &line : lines)
            QVERIFY2(!line.contains(keyHex), qPrintable(line));
    }

    void informationBlockVariants()
    {
        RcspDeviceInfo info;
        info.vid = 1494;
        // Only the vid is set here. The key line reads as not returned, and neither a firmware
        // line nor an address line appears.
        QStringList lines = JieliRcspTestPageState::deviceInfoLines(info);
        QVERIFY(lines.contains(QStringLiteral("🔐 认证密钥: 未返回")));
        QVERIFY(!std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith("💾 固件"); }));
        QVERIFY(!std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith("📍"); }));
        info.versionCode = 258;
        // With an empty version string and a nonzero code, the firmware line falls back to the
        // bare number, 258.
        info.version = QString();
        info.address17 = QStringLiteral("AA:BB:CC:DD:EE:FF");
        lines = JieliRcspTestPageState::deviceInfoLines(info);
        QVERIFY(lines.contains(QStringLiteral("💾 固件版本号: 258")));
        QVERIFY(lines.contains(QStringLiteral("📍 BLE地址: AA:BB:CC:DD:EE:FF")));
        QCOMPARE(lines.first(), QStringLiteral("===== 设备认证信息 ====="));
        QCOMPARE(lines.last(), QStringLiteral("========================"));
    }

    void autoFetchWithoutOnlineStorageSkipsTheListing()
    {
        RcspPageFixture f;
        // The only storage is offline, so the automatic fetch after connecting lists storages but
        // never lists files.
        f.speaker->setStorageOnline(1, false, false);
        JieliRcspTestPageState &page = f.connected();
        const QStringList lines = f.lines();
        QVERIFY(lines.contains(QStringLiteral("📡 获取存储设备列表...")));
        QVERIFY(!lines.contains(QStringLiteral("📂 获取文件列表...")));
        QVERIFY(!page.hasSelectedStorage());
        // On request, a listing first tries the storages and gives up.
        f.run(page.listFiles());
        // Keeps only the lines logged by listFiles: a warning first, then another storage fetch
        // that still finds nothing usable.
        const QStringList after = f.lines().mid(lines.size());
        QCOMPARE(after.first(), QStringLiteral("⚠️ 请先获取存储设备"));
        QCOMPARE(after.last(), QStringLiteral("❌ 无可用存储设备"));
        QCOMPARE(page.refreshText(), QStringLiteral("刷新完成"));
    }

    void disconnectClearsAndADroppedLinkKeepsTheDevice()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        // The simulated speaker drops the link by itself. The page marks it unlinked but keeps the
        // selected device and the space it read.
        f.speaker->dropLink();
        QVERIFY(advanceUntil(f.clock, [&] { return !page.isLinked(); }));
        QVERIFY(page.hasSelectedDevice());
        QCOMPARE(page.connectionStateName(), QStringLiteral("未连接"));
        QVERIFY(page.totalSpaceKb().has_value());
        // Connect again, then disconnect by hand.
        f.run(page.connectDevice(f.speaker->bleDevice()));
        QVERIFY(advanceUntil(f.clock, [&] { return !page.isLoadingStorageInfo(); }));
        // A disconnect by hand clears the device, the space values and the file list.
        f.run(page.disconnectDevice());
        QVERIFY(!page.hasSelectedDevice());
        QVERIFY(!page.totalSpaceKb() && !page.freeSpaceKb());
        QCOMPARE(page.fileCount(), 0);
        QCOMPARE(f.lines().last(), QStringLiteral("设备已断开"));
        // Not ready: the requests only log.
        f.run(page.getStorageDevices());
        f.run(page.getFreeSpace(true));
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 设备未就绪"));
        QCOMPARE(f.lines().count(QStringLiteral("❌ 设备未就绪")), 1);
    }

    // A disconnect while the fetch after connecting lists the root ends that listing at once, and
    // silently (the user ended the link); the next link's fetch lists at once and its busy flags
    // are its own.
    void aDisconnectDuringTheFetchThenAReconnect()
    {
        RcspPageFixture f;
        f.speaker->addFile(1, QStringLiteral("a.mp3"), QByteArray(1536, 'a'));
        // The browse never ends, so the root listing started by the fetch after connecting stays
        // pending until the disconnect.
        f.speaker->browseMode = SimBrowseMode::neverEnding;
        JieliRcspTestPageState &page = f.open();
        f.run(page.connectDevice(f.speaker->bleDevice()));
        QVERIFY(advanceUntil(f.clock, [&] { return f.lines().contains(QStringLiteral("StartFileBrowse 响应成功，开始接收文件数据")); }, 5s));
        QVERIFY(page.isLoadingFiles() && page.isLoadingStorageInfo());
        // Records the clock so the test can show that the disconnect ends both loads with no
        // simulated time passing.
        const qint64 downAt = f.clock.elapsedMs();
        f.run(page.disconnectDevice());
        pumpEvents();
        QCOMPARE(f.clock.elapsedMs(), downAt);
        QVERIFY(!page.isLoadingFiles() && !page.isLoadingStorageInfo());
        // A disconnect by the user ends the listing silently, with no failure line for the dropped
        // link.
        QVERIFY(!f.lines().contains(QStringLiteral("⚠️ 获取文件列表失败: 连接已断开")));

        f.speaker->browseMode = SimBrowseMode::normal;
        const qint64 againAt = f.clock.elapsedMs();
        f.run(page.connectDevice(f.speaker->bleDevice()));
        QVERIFY(advanceUntil(f.clock, [&] { return page.fileCount() == 1 && !page.isLoadingStorageInfo(); }, 5s));
        // The new link's listing finishes within 5 s of clock time and logs no timeout, so no wait
        // left over from the old link delays it.
        QVERIFY(f.clock.elapsedMs() - againAt < 5000);
        QVERIFY(!f.lines().join('\n').contains(QStringLiteral("超时")));
    }

    // Every operation of the link belongs to the connect that made the link: once that connect
    // has ended (a disconnect; or a disconnect the platform confirms late with the next connect
    // made at once), the operation's end says nothing and frees its flags, and the next link
    // stays ready and answers, also after the old disconnect's late confirmation.
    void anOperationOfAnEndedLinkShowsNothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("itsFailure");
        QTest::addColumn<bool>("reconnect");
        // Five operations, each given with the prefix of its failure line. Each one gets two rows,
        // so ten cases in all.
        const QList<std::pair<const char *, const char *>> operations{
            {"connect", "❌ 连接失败"},           {"authentication", "❌ 二次认证失败"},
            {"listing", "❌ 获取文件列表失败"},   {"upload", "❌ 上传失败"},
            {"format", "❌ 格式化失败"},
        };
        for (const auto &[operation, failure] : operations) {
            // The reconnect flag selects the case where the disconnect is confirmed late and a new
            // connect follows at once.
            QTest::addRow("%s, a disconnect", operation) << QString::fromLatin1(operation) << QString::fromUtf8(failure) << false;
            QTest::addRow("%s, a slow disconnect and a connect", operation)
                << QString::fromLatin1(operation) << QString::fromUtf8(failure) << true;
        }
    }
    void anOperationOfAnEndedLinkShowsNothing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, itsFailure);
        QFETCH(bool, reconnect);
        RcspPageFixture f;
        f.speaker->addFile(1, QStringLiteral("a.mp3"), QByteArray(1536, 'a'));
        // Its idle notifications keep a link that nothing else uses.
        f.speaker->advNotifyInterval = 1s;
        if (reconnect)
            f.speaker->device().disconnectLatency = 2s;
        // Polls the clock in 1 ms steps for up to 10 s until some recorded line starts with the
        // given text. This marks the point where the operation is in flight.
        const auto logged = [&](const QString &start) {
            return advanceUntil(f.clock, [&] {
                return std::any_of(f.history.cbegin(), f.history.cend(), [&](const QString &l) { return l.startsWith(start); });
            }, 10s, 1ms);
        };
        // The connect case must start from an unconnected page, and every other case needs a ready
        // link.
        JieliRcspTestPageState &page = operation == "connect" ? f.open() : f.connected();
        std::optional<QCoro::Task<>> running;
        if (operation == "connect") {
            // The speaker stays silent during authentication, so the connect stays inside
            // authentication.
            f.speaker->authMode = SimAuthMode::silent;
            running.emplace(page.connectDevice(f.speaker->bleDevice()));
            QVERIFY(logged(QStringLiteral("开始 RCSP 设备认证...")));
        } else if (operation == "authentication") {
            // The hook returns true for custom-command frames whose data begins with byte 0xA5,
            // and the test then waits for the secondary authentication's UUID line.
            f.speaker->commandHook = [](SimLoudspeaker &, const RcspFrame &frame) {
                return frame.opCode == RcspOpCode::CustomCommand && frame.data.startsWith('\xA5');
            };
            running.emplace(page.performSecondaryAuth());
            QVERIFY(logged(QStringLiteral("[二次认证] UUID: ")));
        } else if (operation == "listing") {
            f.speaker->commandHook = [](SimLoudspeaker &, const RcspFrame &frame) {
                return frame.opCode == RcspOpCode::StartFileBrowse;
            };
            running.emplace(page.listFiles());
            QVERIFY(logged(QStringLiteral("发送命令: StartFileBrowse")));
        } else if (operation == "upload") {
            // The device's first data request is delayed by 60 s, so the upload stays waiting for
            // it.
            f.speaker->upload.firstRequestDelay = 60s;
            f.files->answerNext({f.localFile(QStringLiteral("song.mp3"), 4096)});
            running.emplace(page.uploadFile());
            QVERIFY(logged(QStringLiteral("等待设备请求数据...")));
        } else {
            f.speaker->commandHook = [](SimLoudspeaker &, const RcspFrame &frame) { return frame.opCode == RcspOpCode::FormatDevice; };
            // Accepts the confirmation dialog so the format command is sent.
            f.dialogs->answerNext(QVariant(true));
            running.emplace(page.formatStorage());
            QVERIFY(logged(QStringLiteral("⚠️ 开始格式化")));
        }
        // Lines from here on come after the disconnect, and none of them may be the operation's
        // failure line.
        const qsizetype endedAt = f.history.size();
        // The disconnect is started but not awaited yet. In the reconnect case its confirmation
        // stays pending for 2 s.
        QCoro::Task<> down = page.disconnectDevice();
        pumpEvents();
        if (reconnect) {
            // Restores normal speaker behaviour so the new connect and its fetch succeed.
            f.speaker->authMode = SimAuthMode::normal;
            f.speaker->commandHook = {};
            f.speaker->upload.firstRequestDelay = 20ms;
            f.run(page.connectDevice(f.speaker->bleDevice()));
            QVERIFY(advanceUntil(f.clock, [&] { return page.isReady() && !page.isLoadingStorageInfo(); }, 10s));
        }
        // The old disconnect's confirmation, then whatever the old operation still had to say.
        QVERIFY(runOnClock(f.clock, down, 5s));
        // The old operation must still finish. The 20 s idle run after it gives any late output
        // time to appear.
        QVERIFY(runOnClock(f.clock, *running, 30s));
        advanceUntil(f.clock, [] { return false; }, 20s, 100ms);
        const QStringList after = f.history.mid(endedAt);
        for (const QString &line : after)
            QVERIFY2(!line.startsWith(itsFailure), qPrintable(line));
        // Format may show its confirmation dialog. Any other dialog would be an error the ended
        // link should not show.
        QVERIFY(f.dialogs->shown.size() <= (operation == "format" ? 1 : 0));
        QVERIFY(!page.isAuthenticating() && !page.isLoadingFiles() && !page.isUploading() && !page.isFormatting());
        // Every busy flag is cleared, and the page is ready only when the test reconnected.
        QCOMPARE(page.isReady(), reconnect);
        if (!reconnect)
            return;
        QVERIFY(f.speaker->device().isConnected());
        // The new link still answers after the old disconnect's late confirmation: a storage fetch
        // selects SD0 and lists files again.
        f.run(page.getStorageDevices());
        QCOMPARE(f.lines().last(), QStringLiteral("📂 当前选中: SD0"));
        QVERIFY(page.fileCount() > 0);
    }

    void failedConnectKeepsTheDevice()
    {
        RcspPageFixture f;
        // The speaker answers authentication wrongly, so the connect fails after the link is up.
        f.speaker->authMode = SimAuthMode::wrongResponse;
        JieliRcspTestPageState &page = f.open();
        f.run(page.connectDevice(f.speaker->bleDevice()));
        QVERIFY(page.hasSelectedDevice());
        QVERIFY(!page.isLinked());
        const QString last = f.lines().filter(QStringLiteral("❌ 连接失败: ")).value(0);
        // The page prefixes the error, and the error text itself begins with the same words, so
        // the prefix appears twice.
        QVERIFY2(last.startsWith(QStringLiteral("❌ 连接失败: 连接失败: ")), qPrintable(last));
    }

    void quickTest_data()
    {
        QTest::addColumn<bool>("inRange");
        QTest::newRow("no device") << false;
        QTest::newRow("device") << true;
    }
    void quickTest()
    {
        QFETCH(bool, inRange);
        RcspPageFixture f;
        // Sets whether the quick test's scan can find the speaker.
        f.speaker->device().advertising = inRange;
        JieliRcspTestPageState &page = f.open();
        const qint64 start = f.clock.elapsedMs();
        f.run(page.runQuickTest());
        const QStringList lines = f.lines();
        QCOMPARE(lines.last(), QStringLiteral("========== 快速测试完成 =========="));
        QCOMPARE(lines.contains(QStringLiteral("未发现设备，测试终止")), !inRange);
        if (!inRange) {
            // Index 0 is the page's start-up line, so the start banner comes right after it.
            QCOMPARE(lines.at(1), QStringLiteral("========== 开始快速测试 =========="));
            QVERIFY(lines.indexOf(QStringLiteral("扫描完成，共发现 0 个设备")) < lines.indexOf(QStringLiteral("未发现设备，测试终止")));
        }
        QCOMPARE(page.isReady(), inRange);
        // The quick test scans for at least 5 s of clock time in both cases. Without a device it
        // stops well before 6 s, with no connect attempt.
        QVERIFY(f.clock.elapsedMs() - start >= 5000);
        if (inRange)
            QVERIFY(lines.indexOf(QStringLiteral("📡 获取存储设备列表...")) > lines.indexOf(QStringLiteral("✅ 设备连接成功")));
        else
            QVERIFY(f.clock.elapsedMs() - start < 6000);
    }

    void closingDuringAConnectLeavesNothingLate()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        QCoro::Task<> connecting = page.connectDevice(f.speaker->bleDevice());
        // Waits until the link is up but the connect is still running, stepping 1 ms at a time.
        advanceUntil(f.clock, [&] { return page.connectionState() == UdiskConnectionState::connected; }, 10s, 1ms);
        // A guarded pointer, which becomes null once the page's service is deleted.
        QPointer<JieliRcspService> service = page.service();
        QVERIFY(service);
        f.page.reset();
        QVERIFY(advanceUntil(f.clock, [&] {
            // Deferred deletions are delivered by hand on each step, since the service is deleted
            // later rather than at once.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return connecting.isReady() && !service;
        }, 120s));
        // Closing the page mid-connect ends the connect task, removes the service and drops the
        // link.
        QVERIFY(!f.speaker->device().isConnected());
    }

    void closingDuringTheFetchLeavesNothingLate()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        f.run(page.connectDevice(f.speaker->bleDevice()));
        // connectDevice returns while the automatic fetch is still running.
        QVERIFY(page.isLoadingStorageInfo());
        QPointer<JieliRcspService> service = page.service();
        // Popping the page is closing it: the state stays for the exit animation but is quiet.
        QVERIFY(f.container.read(routerProvider).pop());
        // Snapshot taken after the pop. Nothing that follows may add to the log.
        const QStringList before = f.page->logs()->texts();
        QVERIFY(advanceUntil(f.clock, [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !service;
        }, 30s));
        QCOMPARE(f.page->logs()->texts(), before);
        // The closed page stays quiet, so its loading flag is never cleared.
        QVERIFY(f.page->isLoadingStorageInfo());
    }

    void authenticationCard()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        const QVariantList ids = page.identityRows();
        // The vid 1494 shows as four-digit hex and as decimal.
        QCOMPARE(ids.at(0).toMap().value("hex").toString(), QStringLiteral("0x05D6"));
        QCOMPARE(ids.at(0).toMap().value("decimal").toString(), QStringLiteral("1494"));
        QCOMPARE(page.keyLength(), 8);
        // Support marks after the storage list: only the online SD card.
        QStringList marks;
        for (const QVariant &row : page.infoRows())
            marks << row.toMap().value("label").toString() + "=" + row.toMap().value("value").toString();
        QVERIFY(marks.contains(QStringLiteral("支持SD卡=✓")));
        QVERIFY(marks.contains(QStringLiteral("支持USB=✗")));
        QVERIFY(marks.contains(QStringLiteral("固件版本=V_1.2.0.3 (4611)")));

        // Copying puts the UUID on the fake clipboard and shows a 1 s toast.
        page.copyUuid();
        QCOMPARE(f.clipboard->texts, QStringList{page.uuid()});
        QCOMPARE(page.uuid(), QStringLiteral("01 23 45 67 89 AB CD EF 0F 1E 2D 3C 4B 5A 69 78"));
        QCOMPARE(f.toaster->texts, QStringList{"UUID 已复制"});
        QCOMPARE(f.toaster->durations.last(), 1000ms);
        // Neither the clipboard nor the log may hold the key bytes, in spaced or in plain hex.
        for (const QString &text : f.clipboard->texts + f.lines())
            QVERIFY2(!text.contains(QStringLiteral("01 02 03 04 05 06 07 08")) && !text.contains(QStringLiteral("0102030405060708")),
                     qPrintable(text));

        f.run(page.performSecondaryAuth());
        QCOMPARE(page.secondaryAuthResult(), std::optional<bool>(true));
        QCOMPARE(f.lines().last(), QStringLiteral("✅ 二次认证成功!"));
        // A nonzero result from the speaker turns the next secondary authentication into a
        // failure.
        f.speaker->secondaryAuthResult = 1;
        f.run(page.performSecondaryAuth());
        QCOMPARE(page.secondaryAuthResult(), std::optional<bool>(false));
        QVERIFY(f.lines().last().startsWith(QStringLiteral("❌ 二次认证失败: 认证失败")));
        // Disabling the option clears the last result and logs the change.
        page.setSecondaryAuthEnabled(false);
        QVERIFY(!page.secondaryAuthResult());
        QCOMPARE(f.lines().last(), QStringLiteral("🔓 二次认证已禁用"));
        page.setSecondaryAuthEnabled(true);
        QCOMPARE(f.lines().last(), QStringLiteral("🔐 二次认证已启用"));

        f.run(page.disconnectDevice());
        // After the disconnect, the request only logs that the device is not ready.
        f.run(page.performSecondaryAuth());
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 设备未就绪，无法执行二次认证"));
    }

    void browsingPagesFoldersAndSizes()
    {
        RcspPageFixture f;
        // The sample tree has 28 root entries, and the root is listed 10 at a time.
        f.speaker->addSampleTree(1);
        JieliRcspTestPageState &page = f.connected();
        QCOMPARE(page.fileCount(), 10);
        f.run(page.listFiles());
        advanceUntil(f.clock, [&] { return !page.isFetchingSizes(); });
        QStringList lines = f.lines();
        // The depth in this line is 1 for the root.
        QVERIFY(lines.contains(QStringLiteral("📂 获取文件列表... (路径深度: 1)")));
        QVERIFY(lines.contains(QStringLiteral("✅ 找到 10 个文件/文件夹 (isEnd=false, hasMore=true)")));
        // Exactly one size-fetch completion line means sizes were fetched once for the page of
        // entries.
        QVERIFY(lines.filter(QStringLiteral("✅ 获取文件大小完成: ")).size() == 1);
        QCOMPARE(page.loadMoreState(), JieliRcspTestPageState::LoadMoreState::more);
        QCOMPARE(page.refreshText(), QStringLiteral("刷新完成"));
        // Sizes show in the subtitles of files; folders read "文件夹".
        QCOMPARE(page.files().subtitle(0), QStringLiteral("文件夹"));
        int fileRow = -1;
        // Finds a file whose size has arrived, keyed by its cluster. Its subtitle then carries the
        // cluster.
        for (int row = 0; row < page.fileCount(); ++row) {
            if (page.files().files().at(row).isFile && page.files().sizes().contains(page.files().files().at(row).cluster))
                fileRow = row;
        }
        QVERIFY(fileRow >= 0);
        QVERIFY(page.files().subtitle(fileRow).contains(QStringLiteral(" (cluster: ")));

        // Load more until the end; then no request at all.
        f.run(page.loadMoreFiles());
        // 10 listed plus 18 loaded gives 28, and the listing reports its end.
        QCOMPARE(page.fileCount(), 28);
        QVERIFY(f.lines().contains(QStringLiteral("✅ 加载了 18 个文件/文件夹 (总计: 28, isEnd=true)")));
        QCOMPARE(page.loadMoreState(), JieliRcspTestPageState::LoadMoreState::noMore);
        // The speaker's count for that opcode is taken before the extra loadMoreFiles. An equal
        // count afterwards shows that no browse was sent.
        const int browses = f.speaker->count(0x0C);
        f.run(page.loadMoreFiles());
        QCOMPARE(f.lines().last(), QStringLiteral("⚠️ 已加载所有文件"));
        QCOMPARE(f.speaker->count(0x0C), browses);
        QCOMPARE(page.footerText(), QStringLiteral("没有更多文件了"));

        // Into a folder and back; at the root back only logs.
        f.run(page.enterFolder(page.files().files().at(0)));
        QVERIFY(page.canGoBack());
        QVERIFY(page.pathLine().startsWith(QStringLiteral("路径: /根目录/")));
        QVERIFY(f.lines().last().startsWith(QStringLiteral("✅ 找到 2 个文件/文件夹 (hasMore=")));
        f.run(page.goBack());
        QCOMPARE(page.pathLine(), QStringLiteral("路径: /根目录"));
        f.run(page.goBack());
        QCOMPARE(f.lines().last(), QStringLiteral("⚠️ 已在根目录"));
        // A bare entry marked as a file is enough to hit the not-a-folder check.
        FileInfo file;
        file.isFile = true;
        f.run(page.enterFolder(file));
        QCOMPARE(f.lines().last(), QStringLiteral("⚠️ 这是一个文件，不是文件夹"));
    }

    void listingFailuresAndSupersededListings()
    {
        RcspPageFixture f;
        f.speaker->addSampleTree(1);
        JieliRcspTestPageState &page = f.connected();
        // A listing replaced by a newer one is not logged.
        QCoro::Task<> first = page.listFiles();
        QCoro::Task<> second = page.listFiles();
        QVERIFY(runOnClock(f.clock, first));
        QVERIFY(runOnClock(f.clock, second));
        QVERIFY(f.lines().filter(QStringLiteral("❌ 获取文件列表失败")).isEmpty());
        // A load-more that fails marks the footer failed.
        f.speaker->refuseBrowses = 2;
        f.run(page.loadMoreFiles());
        QVERIFY(f.lines().last().startsWith(QStringLiteral("❌ 加载更多失败: ")));
        QCOMPARE(page.footerText(), QStringLiteral("加载失败，点击重试"));
    }

    void uploadLogsTensAndRefreshes()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        f.files->answerNext({f.localFile(QStringLiteral("song.mp3"), 20000)});
        f.run(page.uploadFile());
        QVERIFY(!page.isUploading());
        QVERIFY(f.speaker->hasEntry(1, QStringLiteral("song.mp3")));
        const QStringList lines = f.lines();
        QVERIFY(lines.contains(QStringLiteral("✅ 已选择文件: song.mp3 (19.5 KB)")));
        QVERIFY(lines.contains(QStringLiteral("📤 开始上传到: SD0")));
        QVERIFY(lines.contains(QStringLiteral("进度: 100%")));
        // Takes the number from each progress line: "进度: 100%" loses its final "%" to chopped(1)
        // and its first 4 characters to mid(4), leaving 100. Progress is logged only in steps of
        // 10.
        for (const QString &line : lines.filter(QStringLiteral("进度: ")))
            QVERIFY2(line.chopped(1).mid(4).toInt() % 10 == 0, qPrintable(line));
        QVERIFY(lines.contains(QStringLiteral("✅ 上传完成!")));
        // After the upload the page lists again, and the new file appears.
        QVERIFY(advanceUntil(f.clock, [&] { return page.fileCount() == 1 && !page.isLoadingFiles(); }));
        const auto *open = f.files->lastOpen();
        // The picker allows one file and sets no name filters.
        QVERIFY(open && !open->multiple && open->nameFilters.isEmpty());
        // Cancelled pick, a failed picker and a vanished file.
        f.files->answerNext({});
        f.run(page.uploadFile());
        QCOMPARE(f.lines().last(), QStringLiteral("取消选择"));
        f.files->failNext(QStringLiteral("无法打开文件对话框"));
        f.run(page.uploadFile());
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 选择文件失败：无法打开文件对话框"));
        // The picked path was never written, so the existence check stops the upload before
        // anything is sent.
        f.files->answerNext({f.dir.filePath(QStringLiteral("gone.mp3"))});
        f.run(page.uploadFile());
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 文件不存在"));
    }

    void deleteRemovesEveryRowOfTheCluster()
    {
        RcspPageFixture f;
        f.speaker->addFile(1, QStringLiteral("a.mp3"), QByteArray(100, 'a'));
        f.speaker->addFile(1, QStringLiteral("b.mp3"), QByteArray(100, 'b'));
        JieliRcspTestPageState &page = f.connected();
        QCOMPARE(page.fileCount(), 2);
        // The delete is given the first row's entry, which the page removes from its list and the
        // speaker from storage.
        const FileInfo a = page.files().files().at(0);
        f.run(page.deleteFile(a));
        QCOMPARE(page.fileCount(), 1);
        QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("a.mp3")));
        QVERIFY(f.lines().contains(QStringLiteral("✅ 文件已删除")));
        // The delete shows no confirmation dialog.
        QVERIFY(f.dialogs->shown.isEmpty());
    }

    void formatAsksAndRereadsAfterASecond()
    {
        RcspPageFixture f;
        f.speaker->addFile(1, QStringLiteral("a.mp3"), QByteArray(100, 'a'));
        JieliRcspTestPageState &page = f.connected();
        // Declined: nothing sent.
        f.dialogs->answerNext(QVariant(false));
        f.run(page.formatStorage());
        QCOMPARE(f.lines().last(), QStringLiteral("取消格式化"));
        QCOMPARE(f.dialogs->shown.size(), 1);
        QCOMPARE(f.dialogs->shown.first().args.value("content").toString(),
                 QStringLiteral("格式化将删除 SD0 中的所有数据，且无法恢复！\n\n确定要继续吗？"));
        QVERIFY(f.speaker->hasEntry(1, QStringLiteral("a.mp3")));
        // Failure: the dialog about the unavailable format.
        f.speaker->failReplies(RcspOpCode::FormatDevice, 1);
        f.dialogs->answerNext(QVariant(true));
        f.run(page.formatStorage());
        QVERIFY2(f.lines().filter(QStringLiteral("❌ 格式化失败: ")).size() == 1, qPrintable(f.lines().filter(QStringLiteral("格式化")).join("\n")));
        pumpEvents();
        QCOMPARE(f.dialogs->shown.last().args.value("title").toString(), QStringLiteral("格式化不可用"));
        QVERIFY(!page.isFormatting());
        // Success: cleared at once, re-read after 1 s.
        f.dialogs->answerNext(QVariant(true));
        f.run(page.formatStorage());
        QCOMPARE(f.lines().last(), QStringLiteral("✅ 格式化成功！"));
        // Success clears the list and the space values at once.
        QCOMPARE(page.fileCount(), 0);
        QVERIFY(!page.totalSpaceKb() && page.usedLine().isEmpty());
        // At 900 ms the re-read has not started. It starts after 1 s and brings the space and
        // listing back.
        f.clock.advance(900ms);
        pumpEvents();
        QVERIFY(!f.lines().contains(QStringLiteral("📡 正在获取总存储容量...")));
        QVERIFY(advanceUntil(f.clock, [&] { return page.totalSpaceKb().has_value() && !page.isLoadingFiles(); }));
        QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("a.mp3")));
    }

    void closingBeforeTheRereadAfterAFormatLeavesNoRead()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        f.dialogs->answerNext(QVariant(true));
        // A successful format schedules the re-read after 1 s, and the page is then closed before
        // it fires.
        f.run(page.formatStorage());
        QVERIFY(f.container.read(routerProvider).pop());
        QSignalSpy changes(&page, &JieliRcspTestPageState::stateChanged);
        const QStringList before = page.logs()->texts();
        // Running 2 s, past the scheduled re-read, brings no state change and no new log line.
        f.clock.advance(2s);
        pumpEvents();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(page.logs()->texts(), before);
    }

    void batchInDeleteModeCountsAndSummarises()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        page.setBatchMode(true);
        // Delete mode cleans up each round by deleting the uploaded file, so no format dialog is
        // asked.
        page.setBatchUseFormat(false);
        page.setBatchCountText(QStringLiteral("2"));
        // The picker fake answers once, and the same local file is used for every round.
        f.files->answerNext({f.localFile(QStringLiteral("t.mp3"), 10240)});
        f.run(page.startBatchTest(), 120s);
        const QStringList lines = f.lines();
        QVERIFY(f.dialogs->shown.isEmpty());
        QCOMPARE(lines.count(QStringLiteral("✅ 删除完成")), 2);
        QCOMPARE(page.batchSuccessCount(), 2);
        QCOMPARE(page.batchFailureCount(), 0);
        QVERIFY(lines.contains(QStringLiteral("🧹 清理模式: 删除文件")));
        // Two rounds of 10240 bytes make 20480 bytes, which is 20.0 KB.
        QVERIFY(lines.contains(QStringLiteral("📦 总传输: 20.0 KB")));
        QVERIFY(lines.contains(QStringLiteral("📈 成功率: 100.0%")));
        QCOMPARE(lines.last(), QStringLiteral("=================================="));
        QVERIFY(!f.speaker->hasEntry(1, QStringLiteral("t.mp3")));
        QVERIFY(!page.isBatchRunning());
    }

    void batchSkipsADeleteItCannotFind_data()
    {
        QTest::addColumn<QString>("localName");
        QTest::addColumn<int>("filesBefore");
        // A colon in the local name: the row name says the link cleans such names, and the batch
        // does not find the file under its local name afterwards.
        QTest::newRow("name cleaned by the link") << "a:b.mp3" << 0;
        // Ten existing files fill the first listed page of 10, so the uploaded file falls outside
        // what the batch looks at.
        QTest::newRow("beyond the first 10 entries") << "t.mp3" << 10;
    }
    void batchSkipsADeleteItCannotFind()
    {
        QFETCH(QString, localName);
        QFETCH(int, filesBefore);
        RcspPageFixture f;
        for (int i = 0; i < filesBefore; ++i)
            f.speaker->addFile(1, QStringLiteral("old%1.mp3").arg(i), QByteArray(10, 'x'));
        JieliRcspTestPageState &page = f.connected();
        page.setBatchMode(true);
        page.setBatchUseFormat(false);
        page.setBatchCountText(QStringLiteral("1"));
        f.files->answerNext({f.localFile(localName, 2048)});
        f.run(page.startBatchTest(), 120s);
        QVERIFY(f.lines().contains(QStringLiteral("⚠️ 未找到上传的文件，跳过删除")));
        QCOMPARE(page.batchSuccessCount(), 1);
        // Every file is still there, and the round counts as a success even though it skipped the
        // delete.
        QCOMPARE(int(f.speaker->names(1).size()), filesBefore + 1); // nothing deleted
    }

    void formatBatchAsksOnceAndDeclineSendsNothing()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        page.setBatchMode(true);
        f.files->answerNext({f.localFile(QStringLiteral("t.mp3"), 2048)});
        // A dismissed dialog, with no answer, also cancels the batch.
        f.dialogs->answerNext(std::nullopt);
        const int commands = int(f.speaker->commandOpCodes().size());
        f.run(page.startBatchTest());
        QCOMPARE(f.lines().last(), QStringLiteral("取消批量测试"));
        QCOMPARE(f.dialogs->shown.size(), 1);
        QVERIFY(f.dialogs->shown.first().args.value("content").toString().startsWith(QStringLiteral("批量测试每一轮都会格式化 SD0")));
        // No command went to the speaker, and no round started.
        QCOMPARE(int(f.speaker->commandOpCodes().size()), commands);
        QCOMPARE(page.batchRound(), 0);

        // Accepted, one cycle: no 500 ms pause, summary at once.
        f.files->answerNext({f.localFile(QStringLiteral("t.mp3"), 2048)});
        f.dialogs->answerNext(QVariant(true));
        page.setBatchCountText(QStringLiteral("1"));
        f.run(page.startBatchTest());
        const QStringList lines = f.lines();
        QVERIFY(lines.contains(QStringLiteral("✅ 格式化完成")));
        QCOMPARE(page.batchSuccessCount(), 1);
        QCOMPARE(f.dialogs->shown.size(), 2);
    }

    void stopDuringTheReconnectWaitFailsThatCycle()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        page.setBatchMode(true);
        page.setBatchUseFormat(false);
        // With reconnect on, each round disconnects, waits the given seconds, reconnects and then
        // deletes.
        page.setBatchReconnect(true);
        page.setReconnectDelayText(QStringLiteral("3"));
        page.setBatchCountText(QStringLiteral("3"));
        f.files->answerNext({f.localFile(QStringLiteral("t.mp3"), 4096)});
        QCoro::Task<> batch = page.startBatchTest();
        // The wait line shows that the link is down. The selected device is kept for the
        // reconnect.
        QVERIFY(advanceUntil(f.clock, [&] { return f.lines().contains(QStringLiteral("⏳ 等待 3 秒（设备播放音乐）...")); }));
        QVERIFY(!page.isLinked());
        QVERIFY(page.hasSelectedDevice());
        page.stopBatchTest();
        QVERIFY(runOnClock(f.clock, batch, 10s));
        const QStringList lines = f.lines();
        const int cancelled = int(lines.indexOf(QStringLiteral("⚠️ 测试已取消")));
        QVERIFY(cancelled > 0);
        // The test's cancel line is followed at once by the batch's cancel line.
        QCOMPARE(lines.at(cancelled + 1), QStringLiteral("⚠️ 批量测试已取消"));
        QCOMPARE(page.batchRound(), 1);
        // The cycle stopped in its wait counts as a failed round. With one round and no success,
        // the rate is 0.0%.
        QCOMPARE(page.batchFailureCount(), 1);
        QVERIFY(lines.contains(QStringLiteral("📊 总轮次: 1")));
        QVERIFY(lines.contains(QStringLiteral("📈 成功率: 0.0%")));
        // The bytes were uploaded, so the summary has its totals.
        QVERIFY(!lines.filter(QStringLiteral("🚀 平均速度: ")).isEmpty());
    }

    void batchReconnectsAndCleansUp()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        page.setBatchMode(true);
        page.setBatchUseFormat(false);
        page.setBatchReconnect(true);
        page.setReconnectDelayText(QStringLiteral("2"));
        page.setBatchCountText(QStringLiteral("1"));
        f.files->answerNext({f.localFile(QStringLiteral("t.mp3"), 4096)});
        f.run(page.startBatchTest(), 120s);
        const QStringList lines = f.lines();
        QVERIFY(lines.contains(QStringLiteral("📶 重新连接设备: Tallibox-S1")));
        QVERIFY(lines.contains(QStringLiteral("✅ 重连成功")));
        QVERIFY(lines.contains(QStringLiteral("✅ 删除完成")));
        // The round succeeds, and the page is ready again after the reconnect.
        QCOMPARE(page.batchSuccessCount(), 1);
        QVERIFY(page.isReady());
    }

    void closedMidBatchStopsAtTheNextCheck()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.connected();
        page.setBatchMode(true);
        page.setBatchUseFormat(false);
        page.setBatchCountText(QStringLiteral("5"));
        f.files->answerNext({f.localFile(QStringLiteral("t.mp3"), 4096)});
        QCoro::Task<> batch = page.startBatchTest();
        QVERIFY(advanceUntil(f.clock, [&] { return page.batchRound() == 2; }));
        // Popping the router closes the page while the batch runs.
        QVERIFY(f.container.read(routerProvider).pop());
        QVERIFY(runOnClock(f.clock, batch, 30s));
        // The batch ends at its next check without starting round 3 or logging a summary.
        QCOMPARE(page.batchRound(), 2);
        QVERIFY(f.lines().filter(QStringLiteral("批量测试结果")).isEmpty());
    }

    void batchDescriptionAndInputs()
    {
        RcspPageFixture f;
        JieliRcspTestPageState &page = f.open();
        // The defaults are 10 rounds, each an upload followed by a format.
        QCOMPARE(page.batchDescription(), QStringLiteral("自动执行 10 次: 上传→格式化"));
        page.setBatchReconnect(true);
        page.setReconnectDelayText(QStringLiteral("0"));
        // A delay of 0 falls back to 10 seconds, while the field keeps showing the "0" typed in.
        QCOMPARE(page.reconnectDelaySeconds(), 10);
        QCOMPARE(page.reconnectDelayText(), QStringLiteral("0"));
        page.setBatchUseFormat(false);
        QCOMPARE(page.batchDescription(), QStringLiteral("自动执行 10 次: 上传→断开(10s)→重连→删除"));
        // The page was never connected, so the batch only logs that the device is not ready.
        f.run(page.startBatchTest());
        QCOMPARE(f.lines().last(), QStringLiteral("❌ 设备未就绪，无法执行批量测试"));
    }
};

// Runs the tests with a core application and no GUI. The test class is declared in this .cpp file,
// so its moc output is included at the end.
QTEST_GUILESS_MAIN(TestRcspTestPage)
#include "test_rcsp_test_page.moc"
