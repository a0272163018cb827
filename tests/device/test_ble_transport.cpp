/*
 * Drives PlatformBleImpl against a SimCentral whose time moves only when a ManualClock is
 * advanced, so every timeout and latency can be hit to the millisecond. TransportRig builds one
 * transport over one central, records its state changes, received arrays and console log lines,
 * and provides helpers that connect or stop a scan and then pump events until the task is ready.
 * ScanRecorder holds a scan stream and collects what it emits. The tests cover scanning,
 * connecting with retries and MTU, chunked writes, notifications, disconnect ordering across two
 * transports on one central, teardown after the central is gone, and the adapter state.
 */
#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"
#include "support/await_task.h"
#include "support/manual_clock.h"
#include "devsim/sim_central.h"
#include "support/clock_pump.h"
#include "utils/logger.h"

#include <QTest>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

// Both enums are used as QTest data columns and fetched with QFETCH, which only works for types
// registered as metatypes.
Q_DECLARE_METATYPE(BleCentralAdapterState)
Q_DECLARE_METATYPE(BleAdapterState)

namespace {
// The id every loudspeaker built from jieliData carries, so scan and connect results can be
// compared against it.
const QString loudspeakerId = QStringLiteral("C4:AC:05:00:00:01");

// 0x05D6 manufacturer data: pid 0x1234 (little-endian at 2..3), address at 5..10.
QByteArray jieliData(int size)
{
    // The layout is described in the comment above; taking only the first size bytes lets the data
    // rows model shorter advertisements, and the rows show fields dropping out as the array
    // shrinks.
    const QByteArray full = QByteArray::fromHex("0102341200c4ac05a1b2c3");
    return full.left(size);
}

// Collects everything one scan stream emits. It keeps the stream pointer, so it owns one reference
// and the stream lives as long as the recorder does.
struct ScanRecorder {
    explicit ScanRecorder(BleScanStreamPtr s)
        : stream(std::move(s))
    {
        // Each connection uses the stream itself as its context object, so the lambdas are
        // disconnected when the stream is destroyed. They capture this, so the recorder must not
        // be moved or copied after construction.
        QObject::connect(stream.get(), &BleScanStream::deviceFound, stream.get(),
                         [this](const BleDevice &d) { devices.append(d); });
        QObject::connect(stream.get(), &BleScanStream::failed, stream.get(),
                         [this](const QString &e) { errors.append(e); });
        QObject::connect(stream.get(), &BleScanStream::finished, stream.get(), [this] { finished = true; });
    }
    // Device names in delivery order, which lets the tests compare both the filtering and the
    // order against a plain list.
    QStringList names() const
    {
        QStringList out;
        for (const BleDevice &d : devices)
            out.append(d.name);
        return out;
    }

    BleScanStreamPtr stream;
    QList<BleDevice> devices;
    QStringList errors;
    bool finished = false;
};

// A transport on a simulated central with the console lines captured.
struct TransportRig {
    // The console sink and both signal connections are set up before any test code runs, so
    // nothing logged or emitted during a connect is missed.
    TransportRig()
    {
        // The log sink is replaced for the whole process and the destructor resets it, so only one
        // rig may be alive at a time, or the later rig's destructor cuts off the earlier one.
        appLog().setConsoleSink([this](const QString &line) { lines.append(line); });
        QObject::connect(&ble, &BleManager::connectionStateChanged, &ble,
                         [this](BleConnectionState s) { states.append(s); });
        QObject::connect(&ble, &BleManager::dataReceived, &ble, [this](const QByteArray &b) { received.append(b); });
    }
    // Clearing the sink keeps the logger from calling a lambda that captures a destroyed rig.
    ~TransportRig() { appLog().setConsoleSink(nullptr); }

    // The default of 23 is the link MTU the simulated device reports. Tests pass other values to
    // exercise MTU negotiation and chunk sizes.
    SimDevice *addLoudspeaker(int mtu = 23)
    {
        // Uses the full 11-byte manufacturer data under company 0x05D6, which the scan test shows
        // gives a MAC, vid and pid.
        SimDevice *device = central.addDevice(loudspeakerId, QStringLiteral("Tallibox-01"), {{0x05D6, jieliData(11)}});
        device->mtu = mtu;
        return device;
    }

    // Connect needs only an id and a name, so the BleDevice is built here rather than taken from a
    // scan.
    BleDevice deviceOf(SimDevice *device) const
    {
        BleDevice d;
        d.id = device->id;
        d.name = device->name;
        return d;
    }

    // Pumps, advances the clock by allow (if any), then pumps again. A connect that is still
    // pending after that is a setup mistake, so the test aborts instead of waiting.
    BleResult connect(SimDevice *device, std::chrono::milliseconds allow = 0ms)
    {
        auto task = ble.connect(deviceOf(device));
        // The first pump lets the connect reach the point where it waits on a timer. Advancing the
        // clock before that would fire nothing.
        pumpEvents();
        if (allow > 0ms)
            clock.advance(allow);
        pumpEvents();
        // awaitTask on an unfinished task would hang or fail unclearly, so the check stops the run
        // with a clear message instead.
        if (!task.isReady())
            qFatal("connect did not finish");
        return awaitTask(task);
    }

    // The result of stopScan is not inspected. The tests check the streams' finished flags
    // afterwards instead.
    void stopScan()
    {
        auto task = ble.stopScan();
        pumpEvents();
        if (!task.isReady())
            qFatal("stopScan did not finish");
    }

    // Matches a whole line only. Every line the transport writes carries this tag prefix, so
    // message is the text after it.
    bool logged(const QString &message) const
    {
        return lines.contains(QStringLiteral("miravo:PlatformBle: ") + message);
    }

    // Members are initialised in declaration order: the clock must exist before the central that
    // reads it, and the central before the transport that holds it. Reordering these three would
    // hand out references to unconstructed objects.
    ManualClock clock;
    SimCentral central{clock};
    PlatformBleImpl ble{central, clock};
    QStringList lines;
    QList<BleConnectionState> states;
    QList<QByteArray> received;
};
} // namespace

// Each slot X_data supplies the rows that QTest runs X with, once per row, each with a fresh rig.
class TestBleTransport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- scanning ----

    void manufacturerDataGivesMacVidAndPid_data()
    {
        // The -1 in the vid and pid columns means the field is absent; the test turns an empty
        // optional into -1 with value_or.
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        // -1: absent
        QTest::newRow("11 bytes: all three") << 0x05D6 << 11 << "C4:AC:05:A1:B2:C3" << 0x05D6 << 0x1234;
        QTest::newRow("10 bytes: no mac") << 0x05D6 << 10 << "" << 0x05D6 << 0x1234;
        QTest::newRow("4 bytes: pid") << 0x05D6 << 4 << "" << 0x05D6 << 0x1234;
        QTest::newRow("3 bytes: vid only") << 0x05D6 << 3 << "" << 0x05D6 << -1;
        QTest::newRow("another company") << 0x004C << 11 << "" << -1 << -1;
    }
    // One device is added per row with RSSI -71, and a single pump delivers it, because scanning
    // starts at once while the adapter is on.
    void manufacturerDataGivesMacVidAndPid()
    {
        QFETCH(int, company);
        QFETCH(int, size);
        QFETCH(QString, mac);
        QFETCH(int, vid);
        QFETCH(int, pid);
        TransportRig rig;
        rig.central.addDevice(loudspeakerId, QStringLiteral("Tallibox-01"), {{company, jieliData(size)}}, -71);
        ScanRecorder scan(rig.ble.startScan({QStringLiteral("Tallibox")}));
        pumpEvents();

        QCOMPARE(scan.devices.size(), 1);
        const BleDevice d = scan.devices.first();
        QCOMPARE(d.id, loudspeakerId);
        QCOMPARE(d.rssi, -71);
        // An absent MAC becomes an empty string here, while the log line below prints it as null.
        QCOMPARE(d.mac.value_or(QString()), mac);
        QCOMPARE(d.vid.value_or(-1), vid);
        QCOMPARE(d.pid.value_or(-1), pid);
        // The expected discovery line is built from the same row data, so the log format is
        // checked together with the parsed MAC.
        QVERIFY(rig.logged(QStringLiteral("发现设备: Tallibox-01 (%1), MAC: %2, RSSI: -71")
                               .arg(loudspeakerId, mac.isEmpty() ? QStringLiteral("null") : mac)));
    }

    void scanFiltersByNameAndDeliversEachDeviceOnce_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("product keyword") << QStringList{"Tallibox"} << QStringList{"Tallibox-A", "My Tallibox"};
        QTest::newRow("no keywords") << QStringList{} << QStringList{"Tallibox-A", "Speaker", "tallibox-b", "My Tallibox"};
        QTest::newRow("empty keyword matches nothing") << QStringList{""} << QStringList{};
        QTest::newRow("any keyword") << QStringList{"Speak", "My"} << QStringList{"Speaker", "My Tallibox"};
    }
    // The rows show the keyword rule: a name is kept when it contains any keyword,
    // case-sensitively, anywhere in the name. No keywords keeps every named device, an
    // empty-string keyword keeps none, and a device with no name is never delivered.
    void scanFiltersByNameAndDeliversEachDeviceOnce()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);
        TransportRig rig;
        SimDevice *a = rig.central.addDevice("id-a", "Tallibox-A");
        rig.central.addDevice("id-s", "Speaker");
        rig.central.addDevice("id-e", ""); // no name: never delivered
        rig.central.addDevice("id-l", "tallibox-b"); // the test is case-sensitive
        SimDevice *late = rig.central.addDevice("id-m", "My Tallibox");
        // Starts silent so that its first delivery comes from the advertise calls after the scan
        // began.
        late->advertising = false;

        ScanRecorder scan(rig.ble.startScan(keywords));
        pumpEvents();
        // A repeat advertisement from a device already delivered must not produce a second
        // deviceFound on the same stream.
        a->advertise(); // seen again: not delivered twice
        // Advertised twice after the scan started, and still expected once in the name list.
        late->advertising = true;
        late->advertise();
        late->advertise();
        pumpEvents();

        QCOMPARE(scan.names(), expected);
        // The keywords are passed on to the central unchanged, including the empty and the
        // empty-string cases.
        QCOMPARE(rig.central.lastKeywords, keywords);
        // Nothing stops a running scan by itself, so its stream stays open after all devices are
        // seen.
        QVERIFY(!scan.finished);
    }

    // After a stop, a new startScan begins a fresh scan on the central (two starts in all), and
    // its stream delivers devices the old one already saw. The finished first stream gets nothing
    // more.
    void aNewScanDeliversDevicesAgainAndIgnoresTheOldOne()
    {
        TransportRig rig;
        SimDevice *a = rig.central.addDevice("id-a", "Tallibox-A");
        ScanRecorder first(rig.ble.startScan({"Tallibox"}));
        pumpEvents();
        QCOMPARE(first.names(), QStringList{"Tallibox-A"});

        rig.stopScan();
        QVERIFY(first.finished);
        QVERIFY(first.errors.isEmpty());
        QVERIFY(rig.logged("停止扫描"));

        ScanRecorder second(rig.ble.startScan({"Tallibox"}));
        pumpEvents();
        a->advertise();
        pumpEvents();
        QCOMPARE(second.names(), QStringList{"Tallibox-A"});
        QCOMPARE(first.devices.size(), 1);
        QCOMPARE(rig.central.scanStarts, 2);
    }

    // A page's service stopping late (its page went) leaves the scan another service has started
    // since; the one that started it still stops it.
    void aTransportStopsOnlyItsOwnScan()
    {
        TransportRig rig;
        rig.central.addDevice("id-a", "Tallibox-A");
        PlatformBleImpl other(rig.central, rig.clock);
        ScanRecorder left(other.startScan({"Tallibox"}));
        pumpEvents();
        ScanRecorder current(rig.ble.startScan({"Tallibox"}));
        pumpEvents();
        QCOMPARE(current.names(), QStringList{"Tallibox-A"});

        auto late = other.stopScan();
        pumpEvents();
        QVERIFY(late.isReady());
        QVERIFY(left.finished);
        QVERIFY(rig.central.isScanning());
        // Five seconds is well past the 200 ms grace seen in the platform-end test, so a wrongly
        // closed stream would already be finished here.
        rig.clock.advance(5s);
        pumpEvents();
        QVERIFY(!current.finished);

        rig.stopScan();
        QVERIFY(!rig.central.isScanning());
        QVERIFY(current.finished);
    }

    // A second startScan on the same transport while it scans returns a stream over the same scan:
    // the central starts once, and the new stream first gets the devices found so far, then every
    // later one.
    void joiningARunningScanReplaysWhatWasFound()
    {
        TransportRig rig;
        rig.central.addDevice("id-a", "Tallibox-A");
        SimDevice *b = rig.central.addDevice("id-b", "Tallibox-B");
        b->advertising = false;
        ScanRecorder first(rig.ble.startScan({"Tallibox"}));
        pumpEvents();

        ScanRecorder joined(rig.ble.startScan({"Tallibox"}));
        // The replay is posted rather than emitted synchronously, so the caller has time to
        // connect its signals before the first device arrives.
        QVERIFY(joined.devices.isEmpty()); // nothing before the caller could listen
        pumpEvents();
        QCOMPARE(joined.names(), QStringList{"Tallibox-A"});
        QVERIFY(rig.logged("扫描已在进行中，返回当前扫描流 (已发现 1 个设备)"));

        b->advertising = true;
        b->advertise();
        // B is delivered on both streams with no pump in between, so live results reach every
        // stream at once.
        QCOMPARE(joined.names(), (QStringList{"Tallibox-A", "Tallibox-B"}));
        QCOMPARE(first.names(), (QStringList{"Tallibox-A", "Tallibox-B"}));
        QCOMPARE(rig.central.scanStarts, 1);

        rig.stopScan();
        QVERIFY(first.finished);
        QVERIFY(joined.finished);
    }

    void scanWaitsUpToThreeSecondsForTheAdapter_data()
    {
        QTest::addColumn<int>("onAfterMs"); // -1: never
        QTest::newRow("never on") << -1;
        QTest::newRow("on after 2.5 s") << 2500;
    }
    // With the adapter off, startScan waits for it to come on. The deadline is 3000 ms: at 2999 ms
    // the stream is still open, and at 3000 ms it fails and the central was never asked to scan.
    void scanWaitsUpToThreeSecondsForTheAdapter()
    {
        QFETCH(int, onAfterMs);
        TransportRig rig;
        rig.central.addDevice("id-a", "Tallibox-A");
        rig.central.setAdapterState(BleCentralAdapterState::off);
        ScanRecorder scan(rig.ble.startScan({"Tallibox"}));
        pumpEvents();
        if (onAfterMs >= 0) {
            rig.clock.advance(std::chrono::milliseconds(onAfterMs));
            rig.central.setAdapterState(BleCentralAdapterState::on);
            pumpEvents();
            // The extra second lets the scan started at 2500 ms run past the 3000 ms mark, showing
            // that the earlier wait no longer has a timeout pending.
            rig.clock.advance(1s);
            pumpEvents();
            QVERIFY(scan.errors.isEmpty());
            QCOMPARE(scan.names(), QStringList{"Tallibox-A"});
            QVERIFY(rig.logged("蓝牙适配器就绪"));
            return;
        }
        rig.clock.advance(2999ms);
        pumpEvents();
        QVERIFY(!scan.finished);
        rig.clock.advance(1ms);
        pumpEvents();
        QCOMPARE(scan.errors, QStringList{"蓝牙未就绪"});
        QVERIFY(scan.finished);
        QVERIFY(rig.logged("等待蓝牙开启超时"));
        QCOMPARE(rig.central.scanStarts, 0);
    }

    void aStopBeforeTheScanStartedCancelsIt_data()
    {
        QTest::addColumn<bool>("waitingForAdapter");
        QTest::newRow("stop right after the call") << false;
        QTest::newRow("stop while the adapter is off") << true;
    }
    // A stop that arrives before the central started scanning, whether before any pump or during
    // the adapter wait, finishes the stream with no error. Neither the later timeout nor the
    // adapter coming on then starts a scan.
    void aStopBeforeTheScanStartedCancelsIt()
    {
        QFETCH(bool, waitingForAdapter);
        TransportRig rig;
        rig.central.setAdapterState(BleCentralAdapterState::off);
        ScanRecorder scan(rig.ble.startScan({"Tallibox"}));
        if (waitingForAdapter)
            pumpEvents();
        rig.stopScan();
        rig.clock.advance(3s); // the adapter never came: still no error for a stopped scan
        rig.central.setAdapterState(BleCentralAdapterState::on);
        pumpEvents();
        QVERIFY(scan.finished);
        QVERIFY(scan.errors.isEmpty());
        QCOMPARE(rig.central.scanStarts, 0);
        QVERIFY(!rig.central.isScanning());
    }

    // failNextScanStart makes the central refuse the start; its message becomes the stream's only
    // error and the stream finishes.
    void aFailedScanStartFailsTheStream()
    {
        TransportRig rig;
        rig.central.failNextScanStart = QStringLiteral("Bluetooth scan failed");
        ScanRecorder scan(rig.ble.startScan({"Tallibox"}));
        pumpEvents();
        QCOMPARE(scan.errors, QStringList{"Bluetooth scan failed"});
        QVERIFY(scan.finished);
        QVERIFY(rig.logged("启动扫描失败: Bluetooth scan failed"));
    }

    // A scan error from the platform is only logged. When the platform ends the scan, the stream
    // closes after a 200 ms grace: still open at 199 ms, finished at 200 ms.
    void thePlatformEndingTheScanClosesTheStreamAfterAGrace()
    {
        TransportRig rig;
        SimDevice *a = rig.central.addDevice("id-a", "Tallibox-A");
        a->advertising = false;
        ScanRecorder scan(rig.ble.startScan({"Tallibox"}));
        pumpEvents();
        rig.central.reportScanError(QStringLiteral("glitch"));
        QVERIFY(rig.logged("扫描错误: glitch"));

        rig.central.endScan();
        a->advertising = true;
        // A result reported after the platform ended the scan is not delivered, even though the
        // stream is still open during the grace.
        rig.central.report(BleScanResult{"id-a", "Tallibox-A", {}, -50}); // after the end: not ours
        rig.clock.advance(199ms);
        pumpEvents();
        QVERIFY(!scan.finished);
        rig.clock.advance(1ms);
        pumpEvents();
        QVERIFY(scan.finished);
        QVERIFY(scan.devices.isEmpty());
        QVERIFY(rig.logged("扫描已停止"));
    }

    // ---- connecting ----

    void connectNegotiatesTheMtu_data()
    {
        // The rows give the rules: the reported MTU is used as is up to 515, so 517 is stored as
        // 515 though logged as 517; with no MTU over 20 after one second, the default of 20 is
        // used; and a report that comes late (300 ms) is used when it comes.
        QTest::addColumn<int>("linkMtu");
        QTest::addColumn<int>("mtuDelayMs"); // -1: reported at once
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("mtu");
        QTest::addColumn<QString>("mtuLine");
        QTest::newRow("23") << 23 << -1 << 0 << 23 << "Windows 使用 WinRT 当前 MTU: 23";
        QTest::newRow("247") << 247 << -1 << 0 << 247 << "Windows 使用 WinRT 当前 MTU: 247";
        QTest::newRow("517 reported as 515") << 517 << -1 << 0 << 515 << "Windows 使用 WinRT 当前 MTU: 517";
        QTest::newRow("20: one second, then the default")
            << 20 << -1 << 1000 << 20 << "Windows 未获取到 WinRT MTU，使用默认 MTU: 20";
        QTest::newRow("247 after 300 ms") << 247 << 300 << 300 << 247 << "Windows 使用 WinRT 当前 MTU: 247";
    }
    void connectNegotiatesTheMtu()
    {
        QFETCH(int, linkMtu);
        QFETCH(int, mtuDelayMs);
        QFETCH(int, waitMs);
        QFETCH(int, mtu);
        QFETCH(QString, mtuLine);
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(linkMtu);
        if (mtuDelayMs >= 0)
            device->mtuDelay = std::chrono::milliseconds(mtuDelayMs);

        auto task = rig.ble.connect(rig.deviceOf(device));
        pumpEvents();
        if (waitMs > 0) {
            // Advancing to one millisecond before the deadline and checking the task is still
            // pending proves the wait is exactly waitMs, not just at most waitMs.
            rig.clock.advance(std::chrono::milliseconds(waitMs - 1));
            pumpEvents();
            QVERIFY(!task.isReady());
            rig.clock.advance(1ms);
            pumpEvents();
        }
        QVERIFY(task.isReady());
        QVERIFY(awaitTask(task).isOk());

        QCOMPARE(rig.ble.mtuSize(), mtu);
        QCOMPARE(rig.ble.connectionState(), BleConnectionState::connected);
        // Exactly two state changes on success: no intermediate state is emitted between
        // connecting and connected.
        QCOMPARE(rig.states, (QList<BleConnectionState>{BleConnectionState::connecting, BleConnectionState::connected}));
        QCOMPARE(rig.ble.connectedDevice().value().id, loudspeakerId);
        QVERIFY(device->notificationsEnabled());
        QVERIFY(rig.logged(mtuLine));
        // The success line uses the link MTU, with 20 as the floor, not the capped value that
        // mtuSize returns.
        QVERIFY(rig.logged(QStringLiteral("连接成功, MTU: %1").arg(linkMtu > 20 ? linkMtu : 20)));
        QVERIFY(rig.logged("找到写特征: 0000ae01-0000-1000-8000-00805f9b34fb"));
        QVERIFY(rig.logged("  特征属性: write=true, writeNoResp=true, read=false, notify=false, indicate=false"));
        QVERIFY(rig.logged("找到通知特征: 0000ae02-0000-1000-8000-00805f9b34fb"));
    }

    void connectFailsAfterThreeAttempts_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("allowMs");
        QTest::addColumn<QString>("error");
        QTest::newRow("no RCSP service")
            << "noService" << 0
            << "未找到 RCSP 服务。设备提供的服务: [00001800-0000-1000-8000-00805f9b34fb, "
               "0000180a-0000-1000-8000-00805f9b34fb]。期望: 0000ae00-0000-1000-8000-00805f9b34fb";
        QTest::newRow("no write characteristic") << "noWrite" << 0 << "未找到写特征 (ae01)";
        QTest::newRow("no notify characteristic") << "noNotify" << 0 << "未找到通知特征 (ae02)";
        QTest::newRow("central refuses") << "fail" << 0 << "连接失败 (模拟)";
        // Each attempt times out after 15 s, so the three take 45 000 ms, and the check at 44 999
        // ms proves the task is still pending.
        QTest::newRow("no answer: 3 x 15 s") << "hang" << 45000 << "连接超时";
        QTest::newRow("down right after connecting") << "dropped" << 0 << "连接后设备已断开";
        QTest::newRow("discovery fails") << "discovery" << 0 << "GATT error";
        QTest::newRow("notify cannot be enabled") << "notify" << 0 << "CCCD write failed";
    }
    // Each variant makes every attempt fail in the same way. The connect tries three times, and
    // its error is the third attempt's, and the emitted states are only connecting then
    // disconnected, with none per retry.
    void connectFailsAfterThreeAttempts()
    {
        QFETCH(QString, variant);
        QFETCH(int, allowMs);
        QFETCH(QString, error);
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker();
        // The GATT variants replace the device's services for every attempt. The connectScript
        // variants give one outcome per attempt, in order.
        if (variant == "noService")
            device->services = SimGatt::withoutRcspService();
        else if (variant == "noWrite")
            device->services = SimGatt::withoutWriteCharacteristic();
        else if (variant == "noNotify")
            device->services = SimGatt::withoutNotifyCharacteristic();
        else if (variant == "fail")
            device->connectScript = {SimConnectOutcome::fail, SimConnectOutcome::fail, SimConnectOutcome::fail};
        else if (variant == "hang")
            device->connectScript = {SimConnectOutcome::hang, SimConnectOutcome::hang, SimConnectOutcome::hang};
        else if (variant == "dropped")
            device->connectScript = {SimConnectOutcome::droppedAtOnce, SimConnectOutcome::droppedAtOnce,
                                     SimConnectOutcome::droppedAtOnce};
        else if (variant == "discovery")
            device->discoveryError = QStringLiteral("GATT error");
        else if (variant == "notify")
            device->notifyError = QStringLiteral("CCCD write failed");

        auto task = rig.ble.connect(rig.deviceOf(device));
        pumpEvents();
        if (allowMs > 0) {
            rig.clock.advance(std::chrono::milliseconds(allowMs - 1));
            pumpEvents();
            QVERIFY(!task.isReady());
            rig.clock.advance(1ms);
            pumpEvents();
        }
        QVERIFY(task.isReady());
        const BleResult result = awaitTask(task);
        QVERIFY(result.isErr());
        QCOMPARE(result.error(), error);
        QCOMPARE(device->connectAttempts, 3);
        QVERIFY(!device->isConnected());
        QCOMPARE(rig.states, (QList<BleConnectionState>{BleConnectionState::connecting, BleConnectionState::disconnected}));
        QVERIFY(!rig.ble.connectedDevice());
        QVERIFY(rig.logged("连接尝试 3/3"));
        QVERIFY(rig.logged("连接尝试 3 失败: " + error));
    }

    // The script covers the first two attempts only; the third gets the device's normal outcome
    // and succeeds. The 15 s allowance pays for the first attempt's timeout.
    void aLaterAttemptCanSucceed()
    {
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker();
        device->connectScript = {SimConnectOutcome::hang, SimConnectOutcome::fail};
        QVERIFY(rig.connect(device, 15s).isOk());
        QCOMPARE(device->connectAttempts, 3);
        QVERIFY(rig.logged("连接尝试 1 失败: 连接超时"));
        QVERIFY(rig.logged("连接尝试 2 失败: 连接失败 (模拟)"));
        QCOMPARE(rig.ble.connectionState(), BleConnectionState::connected);
    }

    // The link drops while the transport waits for the MTU report, which fails attempt 1. The
    // delay is then removed, so attempt 2 connects within the one second that follows.
    void aLinkLostWhileConnectingFailsThatAttempt()
    {
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(247);
        device->mtuDelay = 500ms;
        auto task = rig.ble.connect(rig.deviceOf(device));
        pumpEvents();
        device->dropLink(); // during the MTU wait
        pumpEvents();
        device->mtuDelay.reset();
        rig.clock.advance(1s);
        pumpEvents();
        QVERIFY(task.isReady());
        QVERIFY(awaitTask(task).isOk());
        QCOMPARE(device->connectAttempts, 2);
        QVERIFY(rig.logged("连接尝试 1 失败: 连接后设备已断开"));
        QCOMPARE(rig.ble.connectionState(), BleConnectionState::connected);
        // The write lands on the device only if the transport kept the second link rather than the
        // dropped first one.
        QVERIFY(awaitTask(rig.ble.write("ok")).isOk()); // the second link is the one in use
        QCOMPARE(device->writes.size(), 1);
    }

    // ---- writing and receiving ----

    void writesGoOutInChunksOfMtuMinusThree_data()
    {
        QTest::addColumn<int>("linkMtu");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("default MTU 20") << 20 << 40 << QList<int>{17, 17, 6};
        QTest::newRow("exactly one chunk") << 23 << 20 << QList<int>{20};
        QTest::newRow("one byte over") << 23 << 21 << QList<int>{20, 1};
        QTest::newRow("247") << 247 << 500 << QList<int>{244, 244, 12};
        QTest::newRow("517 caps at 512") << 517 << 1100 << QList<int>{512, 512, 76};
    }
    // Each write is split into chunks of mtuSize minus 3, capped at 512. For example, MTU 20 gives
    // 17-byte chunks, so 40 bytes are 17+17+6; 517 is stored as 515, whose 512 is capped at 512,
    // so 1100 bytes are 512+512+76.
    void writesGoOutInChunksOfMtuMinusThree()
    {
        QFETCH(int, linkMtu);
        QFETCH(int, length);
        QFETCH(QList<int>, chunks);
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(linkMtu);
        // The one-second allowance covers the MTU 20 row, which waits a second before using the
        // default.
        QVERIFY(rig.connect(device, 1s).isOk());

        QByteArray data(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            data[i] = char(i * 7);
        auto task = rig.ble.write(data);
        pumpEvents();
        QVERIFY(awaitTask(task).isOk());

        QList<int> sizes;
        QByteArray joined;
        for (const SimWrite &w : device->writes) {
            sizes.append(int(w.bytes.size()));
            joined += w.bytes;
        }
        QCOMPARE(sizes, chunks);
        QCOMPARE(joined, data);
    }

    void writeModeFollowsTheWriteProperty_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("writeWithoutResponse");
        QTest::addColumn<bool>("sentWithoutResponse");
        QTest::newRow("both: with response") << true << true << false;
        QTest::newRow("write only") << true << false << false;
        QTest::newRow("without response only") << false << true << true;
    }
    // Write with response is used whenever the write property is present; without-response is used
    // only when it is the only write property.
    void writeModeFollowsTheWriteProperty()
    {
        QFETCH(bool, write);
        QFETCH(bool, writeWithoutResponse);
        QFETCH(bool, sentWithoutResponse);
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker();
        device->services = SimGatt::rcsp(write, writeWithoutResponse);
        QVERIFY(rig.connect(device).isOk());
        QVERIFY(awaitTask(rig.ble.write(QByteArray("\x00\x01", 2))).isOk());
        QCOMPARE(device->writes.size(), 1);
        QCOMPARE(device->writes.first().withoutResponse, sentWithoutResponse);
        QCOMPARE(device->writes.first().characteristicUuid, SimGatt::rcspWrite);
    }

    // A write with no connection fails at once. A failed chunk ends the whole write: 30 bytes at
    // MTU 23 would be 20+10, and neither is recorded.
    void writeFailures()
    {
        TransportRig rig;
        BleResult notConnected = awaitTask(rig.ble.write("x"));
        QCOMPARE(notConnected.error(), QStringLiteral("未连接设备或写特征不可用"));

        SimDevice *device = rig.addLoudspeaker(23);
        QVERIFY(rig.connect(device).isOk());
        device->failWrites = 1;
        const BleResult failed = awaitTask(rig.ble.write(QByteArray(30, 'a')));
        QCOMPARE(failed.error(), QStringLiteral("写入失败 (模拟)"));
        QVERIFY(device->writes.isEmpty()); // the first chunk failed: the rest is not sent
    }

    // Each notification is emitted as its own array, with no joining or splitting, in arrival
    // order.
    void notificationsArriveOneArrayEach()
    {
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker();
        QVERIFY(rig.connect(device).isOk());
        device->notify(QByteArray::fromHex("fedcba"));
        device->notify(QByteArray::fromHex("00c2ef"));
        pumpEvents();
        QCOMPARE(rig.received, (QList<QByteArray>{QByteArray::fromHex("fedcba"), QByteArray::fromHex("00c2ef")}));
    }

    void theDeviceDroppingTheLinkResetsTheTransport()
    {
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(247);
        QVERIFY(rig.connect(device).isOk());
        QCOMPARE(rig.ble.mtuSize(), 247);

        // The notification is queued before the drop and pumped after it; it must not be delivered
        // once the link is gone.
        device->notify("late");
        device->dropLink();
        pumpEvents();
        QCOMPARE(rig.ble.connectionState(), BleConnectionState::disconnected);
        // A lost link resets the MTU to the default 20 and clears the connected device, so a write
        // fails as it does before any connect.
        QCOMPARE(rig.ble.mtuSize(), 20);
        QVERIFY(!rig.ble.connectedDevice());
        QVERIFY(rig.received.isEmpty());
        QVERIFY(rig.logged("连接状态变化: BleConnectionState.disconnected"));
        QVERIFY(rig.logged("设备断开连接"));
        QCOMPARE(awaitTask(rig.ble.write("x")).error(), QStringLiteral("未连接设备或写特征不可用"));

        // and it can connect again
        QVERIFY(rig.connect(device).isOk());
        QCOMPARE(rig.ble.mtuSize(), 247);
    }

    void disconnectAlwaysEndsDisconnected_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("error");
        QTest::newRow("connected") << true << "";
        QTest::newRow("central reports an error") << true << "bluez says no";
        QTest::newRow("not connected") << false << "";
    }
    // disconnect always emits disconnecting then disconnected, even with no connection or when the
    // central reports an error; that error is only logged. The transport's own disconnect does not
    // log the line for an unexpected loss.
    void disconnectAlwaysEndsDisconnected()
    {
        QFETCH(bool, connected);
        QFETCH(QString, error);
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(247);
        if (!error.isEmpty())
            device->disconnectError = error;
        if (connected)
            QVERIFY(rig.connect(device).isOk());
        // Clearing the states drops the connect's two entries, so only the disconnect's states are
        // compared.
        rig.states.clear();

        auto task = rig.ble.disconnect();
        pumpEvents();
        QVERIFY(task.isReady());
        QCOMPARE(rig.states, (QList<BleConnectionState>{BleConnectionState::disconnecting, BleConnectionState::disconnected}));
        QVERIFY(!device->isConnected());
        QCOMPARE(rig.ble.mtuSize(), 20);
        QVERIFY(!rig.ble.connectedDevice());
        QCOMPARE(rig.logged("断开连接异常: " + error), !error.isEmpty());
        QVERIFY(!rig.logged("设备断开连接")); // our own disconnect is no loss
    }

    // The platform may confirm a disconnect late; a connect made meanwhile keeps its link when
    // the confirmation comes (the old disconnect forgets nothing of it).
    void aConnectBeforeTheDisconnectIsConfirmedKeepsItsLink()
    {
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(247);
        device->disconnectLatency = 2s;
        QVERIFY(rig.connect(device).isOk());
        QCoro::Task<> down = rig.ble.disconnect();
        pumpEvents();
        QVERIFY(!device->isConnected());
        rig.states.clear();
        QVERIFY(rig.connect(device).isOk());
        rig.clock.advance(3s);
        pumpEvents();
        QVERIFY(down.isReady());
        QCOMPARE(rig.states, (QList<BleConnectionState>{BleConnectionState::connecting, BleConnectionState::connected}));
        QCOMPARE(rig.ble.connectionState(), BleConnectionState::connected);
        QCOMPARE(rig.ble.connectedDevice()->id, device->id);
        QCOMPARE(rig.ble.mtuSize(), 247);
        QVERIFY(device->isConnected());
        QVERIFY(awaitTask(rig.ble.write("ok")).isOk());
        QCOMPARE(device->writes.size(), 1);
    }

    // Two transports on one central (two pages' connections to one loudspeaker): the newer one
    // connects while what the older one left is still under way (its disconnect waiting for the
    // notify-off write, or its connect when the disconnect is asked). The newer keeps its link,
    // with its notifications on.
    void aLateDisconnectLeavesTheNewerLinkAlone_data()
    {
        QTest::addColumn<bool>("olderConnected");
        QTest::newRow("its notify-off answered late") << true;
        QTest::newRow("asked while its connect waits") << false;
    }
    // In both rows the older transport's disconnect or connect finishes only after the newer
    // transport has connected.
    void aLateDisconnectLeavesTheNewerLinkAlone()
    {
        QFETCH(bool, olderConnected);
        TransportRig rig;
        SimDevice *device = rig.addLoudspeaker(247);
        PlatformBleImpl newer(rig.central, rig.clock);
        QList<QByteArray> received;
        QObject::connect(&newer, &BleManager::dataReceived, &newer, [&](const QByteArray &b) { received.append(b); });
        std::optional<QCoro::Task<BleResult>> older;
        std::optional<QCoro::Task<>> down;
        std::optional<QCoro::Task<BleResult>> taking;
        if (olderConnected) {
            QVERIFY(rig.connect(device).isOk());
            device->notifyLatency = 2s;
            down.emplace(rig.ble.disconnect()); // its notify-off is answered at 2s
            pumpEvents();
            rig.clock.advance(1s);
            taking.emplace(newer.connect(rig.deviceOf(device))); // its notify-on at 3s
            pumpEvents();
        } else {
            device->notifyLatency = 2s;
            older.emplace(rig.ble.connect(rig.deviceOf(device))); // waits for its notify-on
            pumpEvents();
            taking.emplace(newer.connect(rig.deviceOf(device))); // its notify-on at 2s
            pumpEvents();
            rig.clock.advance(1s);
            down.emplace(rig.ble.disconnect());
            pumpEvents();
        }
        // The count of link drops before the late steps run; if it grows, the older transport took
        // down the link the newer one uses.
        const int drops = device->disconnects;
        rig.clock.advance(3s);
        pumpEvents();

        QVERIFY(down->isReady());
        QVERIFY(!older || older->isReady());
        QVERIFY(taking->isReady());
        QVERIFY(awaitTask(*taking).isOk());
        QCOMPARE(rig.ble.connectionState(), BleConnectionState::disconnected);
        QCOMPARE(newer.connectionState(), BleConnectionState::connected);
        QCOMPARE(device->disconnects, drops);
        QVERIFY(device->isConnected());
        QVERIFY(device->notificationsEnabled());
        // notify returns whether the device could send, which needs notifications still on after
        // the older transport's notify-off.
        QVERIFY(device->notify("hello"));
        pumpEvents();
        QCOMPARE(received, QList<QByteArray>{"hello"});
        QVERIFY(awaitTask(newer.write("ok")).isOk());
    }

    // A page's own transport is deleted late, at the application's end: the central (and every
    // handle of it) may be gone while the transport still has something under way, and its
    // dispose and end come after. They touch nothing of the central.
    void aTransportOutlivingItsCentralTouchesNothingOfIt_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::newRow("a disconnect") << "a disconnect";
        QTest::newRow("a scan") << "a scan";
        QTest::newRow("a connect") << "a connect";
    }
    // The central is destroyed while a disconnect, a scan or a connect is still pending. dispose,
    // the clock running past every latency and the transport's own destruction must all complete,
    // and the transport then reports disconnected, adapter off and failing writes.
    void aTransportOutlivingItsCentralTouchesNothingOfIt()
    {
        QFETCH(QString, pending);
        ManualClock clock;
        auto central = std::make_unique<SimCentral>(clock);
        SimDevice *device = central->addDevice(loudspeakerId, QStringLiteral("Tallibox-01"), {{0x05D6, jieliData(11)}});
        device->mtu = 247;
        // Two-second latencies keep the connect, and then the disconnect, pending long enough for
        // the central to be destroyed first.
        device->disconnectLatency = 2s;
        device->connectLatency = 2s;
        auto ble = std::make_unique<PlatformBleImpl>(*central, clock);
        BleDevice loudspeaker;
        loudspeaker.id = device->id;
        loudspeaker.name = device->name;

        std::optional<QCoro::Task<BleResult>> connecting;
        std::optional<QCoro::Task<>> down;
        std::optional<ScanRecorder> scan;
        if (pending == QLatin1String("a scan")) {
            scan.emplace(ble->startScan({QStringLiteral("Tallibox")}));
            pumpEvents();
            QCOMPARE(scan->names(), QStringList{QStringLiteral("Tallibox-01")});
        } else {
            connecting.emplace(ble->connect(loudspeaker));
            pumpEvents();
            if (pending == QLatin1String("a disconnect")) {
                clock.advance(2s);
                pumpEvents();
                QVERIFY(awaitTask(*connecting).isOk());
                down.emplace(ble->disconnect()); // the platform confirms at 4s
                pumpEvents();
                QVERIFY(!down->isReady());
            }
        }

        // Reset before dispose, so dispose and every pending step run with the central already
        // gone.
        central.reset();
        auto disposing = ble->dispose();
        pumpEvents();
        clock.advance(3s);
        pumpEvents();
        QVERIFY(disposing.isReady());
        QVERIFY(!down || down->isReady());
        QVERIFY(!connecting || connecting->isReady());
        QVERIFY(!scan || scan->finished);
        QCOMPARE(ble->connectionState(), BleConnectionState::disconnected);
        QVERIFY(!ble->connectedDevice());
        QCOMPARE(awaitTask(ble->getAdapterState()), BleAdapterState::off);
        QVERIFY(awaitTask(ble->write("late")).isErr());
        // Destroying the transport last checks that its destructor also runs without the central.
        ble.reset();
    }

    // ---- adapter ----

    void adapterStateSettles_data()
    {
        QTest::addColumn<BleCentralAdapterState>("initial");
        QTest::addColumn<int>("laterAfterMs"); // -1: nothing later
        QTest::addColumn<BleCentralAdapterState>("later");
        QTest::addColumn<int>("answeredAfterMs");
        QTest::addColumn<BleAdapterState>("expected");
        using C = BleCentralAdapterState;
        QTest::newRow("on") << C::on << -1 << C::on << 0 << BleAdapterState::on;
        QTest::newRow("off") << C::off << -1 << C::off << 0 << BleAdapterState::off;
        QTest::newRow("unauthorized") << C::unauthorized << -1 << C::on << 0 << BleAdapterState::unauthorized;
        QTest::newRow("no adapter") << C::unavailable << -1 << C::on << 0 << BleAdapterState::off;
        QTest::newRow("settles on") << C::unknown << 500 << C::on << 500 << BleAdapterState::on;
        QTest::newRow("never settles") << C::unknown << -1 << C::on << 2000 << BleAdapterState::off;
    }
    // getAdapterState maps unauthorized to unauthorized and unavailable to off at once. While the
    // state is unknown it waits up to 2000 ms for a settled one, then answers off.
    void adapterStateSettles()
    {
        QFETCH(BleCentralAdapterState, initial);
        QFETCH(int, laterAfterMs);
        QFETCH(BleCentralAdapterState, later);
        QFETCH(int, answeredAfterMs);
        QFETCH(BleAdapterState, expected);
        ManualClock clock;
        SimCentral central(clock);
        central.setAdapterState(initial);
        PlatformBleImpl ble(central, clock);

        auto task = ble.getAdapterState();
        pumpEvents();
        if (laterAfterMs >= 0) {
            clock.advance(std::chrono::milliseconds(laterAfterMs));
            central.setAdapterState(later);
            pumpEvents();
        } else if (answeredAfterMs > 0) {
            clock.advance(std::chrono::milliseconds(answeredAfterMs - 1));
            pumpEvents();
            QVERIFY(!task.isReady());
            clock.advance(1ms);
            pumpEvents();
        }
        QVERIFY(task.isReady());
        QCOMPARE(awaitTask(task), expected);
        // The elapsed clock time must equal the expected answer time, so an answer that waited
        // longer than needed also fails the row.
        QCOMPARE(clock.elapsedMs(), qint64(answeredAfterMs));
    }

    // Adapter changes are mapped before repeats are dropped: turningOff, off and unavailable all
    // map to off, so they give one event, and the repeated on gives none. After dispose no further
    // change is emitted.
    void adapterStreamDropsRepeatsAndEndsWithDispose()
    {
        ManualClock clock;
        SimCentral central(clock);
        PlatformBleImpl ble(central, clock);
        QList<BleAdapterState> seen;
        QObject::connect(&ble, &BleManager::adapterStateChanged, &ble, [&](BleAdapterState s) { seen.append(s); });
        using C = BleCentralAdapterState;
        for (C s : {C::turningOff, C::off, C::unavailable, C::unauthorized, C::on, C::on})
            central.setAdapterState(s);
        QCOMPARE(seen, (QList<BleAdapterState>{BleAdapterState::off, BleAdapterState::unauthorized, BleAdapterState::on}));

        auto disposing = ble.dispose();
        pumpEvents();
        QVERIFY(disposing.isReady());
        central.setAdapterState(C::off);
        QCOMPARE(seen.size(), 3);
        // The permission check still answers after dispose.
        QCOMPARE(awaitTask(ble.ensureScanPermissions()), BlePermissionStatus::granted);
    }
};

// Runs the tests with a non-GUI Qt application, which gives the event loop that pumpEvents drives.
QTEST_GUILESS_MAIN(TestBleTransport)
#include "test_ble_transport.moc"
