/*
 * Drives the scan-and-bind page state over a simulated BLE central and simulated loudspeakers, all
 * on a manual clock. ScanFixture replaces the toaster, dialog service, BLE central and device
 * connection in the provider container with fakes. open() pushes the bind route with the ids
 * already bound, then builds the page state from that route's arguments and attaches it; step()
 * advances the clock and pumps events so that due timers fire. The tests cover the 20 s fall-back
 * when nothing is found, how bound devices are marked, the identity a bind hands back when it pops
 * the route, the failure toasts, leaving quietly in the middle of a bind, and the Bluetooth-off
 * hints.
 */
#include "devsim/sim_central.h"
#include "devsim/sim_loudspeaker.h"
#include "features/device/pages/scan_bind_page_state.h"
#include "features/device/providers/device_connection.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_dialog_service.h"
#include "support/fake_toaster.h"

using namespace std::chrono_literals;

namespace {
// The scan page pushed on the router, over simulated loudspeakers that advertise only when told.
struct ScanFixture : AppFixture {
    // Held as members so tests can read the toasts shown; the same pointers are installed into the
    // container by the constructor.
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    // Non-owning pointer to the central handed to the container in the constructor, used to add
    // devices and change the adapter state.
    SimCentral *central = nullptr;
    // The task pushNamed returns; it becomes ready when the bind route is popped, and its value is
    // the map the page hands back.
    std::optional<QCoro::Task<QVariant>> popped;
    std::unique_ptr<ScanBindPageState> page;

    ScanFixture()
    {
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        auto sim = std::make_shared<SimCentral>(clock);
        central = sim.get();
        container.overrideWith<BleCentral>(bleCentralProvider, sim);
        // The connection is built from the overridden central and clock with the sim's test
        // secrets, so a bind authenticates against SimLoudspeaker.
        container.overrideWith(deviceConnectionProvider, Provider<DeviceConnection>::Factory([](ProviderContainer &c) {
            return std::make_shared<DeviceConnection>(c.read(bleCentralProvider), c.read(clockProvider),
                                                      SimLoudspeaker::testSecretsLoader());
        }));
    }
    // Releases the page first, while the container and fakes it was attached to are still alive.
    ~ScanFixture() { page.reset(); }

    // Parses the MAC from 12 hex digits, and the name ends in the MAC's last two digits. With
    // advertising false the device stays invisible to the scan until device().advertise() is
    // called.
    SimLoudspeaker *speaker(const QString &mac, quint16 pid = 0x03E8, bool advertising = false)
    {
        SimAdvertising ad;
        ad.mac = QByteArray::fromHex(mac.toLatin1());
        ad.pid = pid;
        ad.name = QStringLiteral("Tallibox-") + mac.right(2);
        SimLoudspeaker *s = SimLoudspeaker::create(*central, ad.macText(), ad);
        s->addStorage(1);
        // Clears the idle notification interval, so steps of many seconds on the clock produce no
        // notification traffic.
        s->advNotifyInterval.reset();
        s->device().advertising = advertising;
        return s;
    }
    // The route is pushed first because the page takes its args from the entry on top of the root
    // stack. attach() starts the scan, and the pump lets devices that are already advertising
    // reach the list.
    ScanBindPageState &open(QStringList bound = {})
    {
        popped.emplace(container.read(routerProvider).pushNamed(
            QStringLiteral("deviceBind"), QVariantMap{{QStringLiteral("boundDeviceIds"), bound}}));
        page = std::make_unique<ScanBindPageState>();
        page->setArgs(container.read(routerProvider).rootStack().last().args);
        page->setContainer(&container);
        page->attach();
        pumpEvents(200);
        return *page;
    }
    void step(std::chrono::milliseconds by)
    {
        clock.advance(by);
        pumpEvents(200);
    }
};
} // namespace

class TestScanBindPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // No device for 20 s of scanning: the page is still scanning at 19.9 s, has failed at 20.1 s,
    // and the central has stopped scanning too.
    void fallBackAfter20sWithoutDevices()
    {
        ScanFixture f;
        SimLoudspeaker *s1 = f.speaker("C4AC05000001");
        ScanBindPageState &page = f.open();
        QVERIFY(page.scanning());
        // 19.9 s is just short of the 20 s deadline.
        f.step(19900ms);
        QVERIFY(page.scanning() && !page.scanFailed());
        f.step(200ms);
        QVERIFY(page.scanFailed());
        QVERIFY(!page.scanning());
        QVERIFY(!f.central->isScanning());
        // Retry: a fresh scan and a fresh fall-back; a device at 19 s cancels it.
        page.retryScan();
        pumpEvents(200);
        QVERIFY(page.scanning() && !page.scanFailed());
        f.step(19s);
        s1->device().advertise();
        pumpEvents(200);
        QCOMPARE(page.deviceCount(), 1);
        // 19 + 5 = 24 s is past the deadline, so the found device has cancelled the fall-back and
        // not merely delayed it.
        f.step(5s);
        QVERIFY(!page.scanFailed());
        QVERIFY(page.scanning());
        // Later devices keep coming; the same one again makes no second card.
        f.speaker("C4AC05000002")->device().advertise();
        s1->device().advertise();
        pumpEvents(200);
        QCOMPARE(page.deviceCount(), 2);
    }

    // Bound ids come in two forms. Row 0 matches by its colon-separated MAC, and row 1, a device
    // with no MAC in its advertising, matches by its device id. Row 2 matches neither, and its
    // other pid gets the generic product label instead of the named one.
    void boundDevicesAreMarkedByMacOrId()
    {
        ScanFixture f;
        f.speaker("C4AC05000001", 0x03E8, true);
        SimDevice *noMac = f.central->addDevice(QStringLiteral("dev-id-7"), QStringLiteral("Tallibox-X"));
        Q_UNUSED(noMac)
        f.speaker("C4AC05000003", 0x0002, true);
        // Rows follow the order in which the devices were added.
        ScanBindPageState &page = f.open({"C4:AC:05:00:00:01", "dev-id-7"});
        QCOMPARE(page.deviceCount(), 3);
        BleDeviceListModel &model = page.devices();
        QCOMPARE(model.index(0).data(BleDeviceListModel::BoundRole).toBool(), true);
        QCOMPARE(model.index(0).data(BleDeviceListModel::ProductNameRole).toString(), QStringLiteral("Tallibox（V1）"));
        QCOMPARE(model.index(1).data(BleDeviceListModel::BoundRole).toBool(), true);
        QCOMPARE(model.index(2).data(BleDeviceListModel::BoundRole).toBool(), false);
        QCOMPARE(model.index(2).data(BleDeviceListModel::ProductNameRole).toString(), QStringLiteral("蓝牙设备"));
    }

    // A bind connects, reads the identity, disconnects and pops the route with the identity as its
    // result.
    void bindPopsTheIdentity()
    {
        ScanFixture f;
        SimLoudspeaker *s = f.speaker("C4AC05000001", 0x03E8, true);
        ScanBindPageState &page = f.open();
        QCOMPARE(page.deviceCount(), 1);
        page.bind(0);
        page.bind(0); // ignored while the first runs
        QVERIFY(settleWithEvents(f.clock, [&] { return f.popped->isReady(); }, 30s));
        const QVariantMap result = awaitTask(*f.popped).toMap();
        QCOMPARE(result.value("deviceMac").toString(), QStringLiteral("C4:AC:05:00:00:01"));
        // The UUID is handed back as upper-case hex of the sim's raw bytes.
        QCOMPARE(result.value("deviceUuid").toString(), QString::fromLatin1(s->uuid.toHex().toUpper()));
        QCOMPARE(result.value("vid").toInt(), 0x05D6);
        QCOMPARE(result.value("firmwareVersion").toString(), QStringLiteral("V_1.2.0.3"));
        QCOMPARE(s->connections, 1);
        // The link is closed once the identity has been read.
        QVERIFY(!s->device().isConnected());
        // Only the connecting toast appears; a successful bind adds none.
        QCOMPARE(f.toaster->texts, QStringList{"正在连接..."});
    }

    void aLoudspeakerWithoutUuidIsRefused()
    {
        ScanFixture f;
        SimLoudspeaker *s = f.speaker("C4AC05000001", 0x03E8, true);
        s->uuid = QByteArray::fromHex("0102");
        ScanBindPageState &page = f.open();
        page.bind(0);
        // Waits for the bind to end rather than for the route, which never pops here.
        QVERIFY(settleWithEvents(f.clock, [&] { return !page.isBinding(); }, 30s));
        QVERIFY(!f.popped->isReady());
        // The secondary authentication needs the whole 16-byte UUID: a short one ends the connect
        // there, so nothing is handed back and the connect failure is what the user reads.
        QCOMPARE(f.toaster->texts, (QStringList{"正在连接...", "连接失败，请确认设备已开机且未被其他手机连接"}));
        QVERIFY(!s->device().isConnected());
        QVERIFY(!page.scanning()); // no scan starts again by itself
    }

    // The timeout wording is matched in mixed case and in Chinese; a plain failure text is not
    // taken for a timeout.
    void failureToasts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("timeout");
        QTest::newRow("timeout") << "Connection TIMEOUT" << true;
        QTest::newRow("timed out") << "operation Timed Out" << true;
        QTest::newRow("chinese") << "连接超时" << true;
        QTest::newRow("plain") << "连接失败: 设备认证失败" << false;
    }
    void failureToasts()
    {
        QFETCH(QString, message);
        QFETCH(bool, timeout);
        QCOMPARE(ScanBindPageState::isTimeoutMessage(message), timeout);
    }

    // A wrong authentication answer from the device ends the bind with the generic connect failure
    // as the last toast.
    void aFailedConnectToasts()
    {
        ScanFixture f;
        SimLoudspeaker *s = f.speaker("C4AC05000001", 0x03E8, true);
        // The device answers the authentication challenge wrongly.
        s->authMode = SimAuthMode::wrongResponse;
        ScanBindPageState &page = f.open();
        page.bind(0);
        QVERIFY(settleWithEvents(f.clock, [&] { return !page.isBinding(); }, 30s));
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("连接失败，请确认设备已开机且未被其他手机连接"));
        QCOMPARE(page.deviceCount(), 1); // the list stays
    }

    // The route is popped and the page destroyed while the bind runs. The service the page created
    // must go away, the link must close, and no toast beyond the connecting one may appear; the
    // router ends with only its root entry.
    void leavingDuringABindIsQuiet()
    {
        ScanFixture f;
        SimLoudspeaker *s = f.speaker("C4AC05000001", 0x03E8, true);
        ScanBindPageState &page = f.open();
        page.bind(0);
        pumpEvents(200);
        // A guarded pointer, so the test can watch the service disappear after the page that made
        // it is gone.
        QPointer<JieliRcspService> service = page.service();
        f.container.read(routerProvider).pop();
        // Destroying the page state is what ends the running bind here.
        f.page.reset();
        QVERIFY(settleWithEvents(f.clock, [&] { return service.isNull(); }, 30s));
        QVERIFY(!s->device().isConnected());
        QCOMPARE(f.toaster->texts, QStringList{"正在连接..."});
        QCOMPARE(f.container.read(routerProvider).rootStack().size(), 1);
    }

    // While the adapter is off, only the Bluetooth-off hint shows. When it turns on, the device
    // that is already advertising is found without calling retryScan.
    void bluetoothOffShowsTheHintUntilItComesBack()
    {
        ScanFixture f;
        f.speaker("C4AC05000001", 0x03E8, true);
        f.central->setAdapterState(BleCentralAdapterState::off);
        ScanBindPageState &page = f.open();
        QVERIFY(settleWithEvents(f.clock, [&] { return page.bluetoothOff(); }, 5s));
        QVERIFY(!page.noAdapter());
        f.central->setAdapterState(BleCentralAdapterState::on);
        QVERIFY(settleWithEvents(f.clock, [&] { return page.deviceCount() == 1; }, 5s));
        QVERIFY(!page.bluetoothOff());

        // An unavailable adapter sets both hints. checkAndScan is run to completion so the flags
        // are read after the check.
        f.central->setAdapterState(BleCentralAdapterState::unavailable);
        page.retryScan();
        auto check = page.checkAndScan();
        QVERIFY(runWithEvents(f.clock, check, 5s));
        QVERIFY(page.bluetoothOff());
        QVERIFY(page.noAdapter());
    }
};

QTEST_GUILESS_MAIN(TestScanBindPage)
#include "test_scan_bind_page.moc"
