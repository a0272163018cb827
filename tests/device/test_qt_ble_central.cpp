#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"
#include "shared/core/platform_modules.h"
#include "support/await_task.h"
#include "support/manual_clock.h"
#include "devsim/sim_central.h"
#include "support/clock_pump.h"
#include "utils/logger.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// The real central, from the Bluetooth module as the app loads it.
std::unique_ptr<BleCentral> makeModuleCentral(Clock &clock)
{
    auto *make = MIRAVO_PLATFORM_FUNCTION(miravo_bluetooth, miravoMakeBleCentral, nullptr);
    return std::unique_ptr<BleCentral>(make ? make(clock) : nullptr);
}
} // namespace

// The real central on whatever this host has. Where there is no adapter (or no Bluetooth daemon,
// or no system bus) everything must end promptly with the adapter reported unavailable; where
// there is one, the same calls must still end within their limits on the test's clock.
class TestQtBleCentral : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        appLog().setConsoleSink([](const QString &) {});
        wall.start();
    }
    void cleanup()
    {
        appLog().setConsoleSink(nullptr);
        // Each case must not spend real time waiting on the platform.
        QVERIFY2(wall.elapsed() < 5000, qPrintable(QStringLiteral("took %1 ms").arg(wall.elapsed())));
    }

    void adapterStateIsKnownAtOnce()
    {
        ManualClock clock;
        const std::unique_ptr<BleCentral> made = makeModuleCentral(clock);
        QVERIFY(made);
        BleCentral &central = *made;
        PlatformBleImpl ble(central, clock);
        const BleCentralAdapterState raw = central.adapterState();
        QVERIFY(raw != BleCentralAdapterState::unknown);

        auto task = ble.getAdapterState();
        pumpEvents();
        QVERIFY(task.isReady()); // a settled state needs no wait
        QCOMPARE(awaitTask(task), PlatformBleImpl::mapAdapterState(raw));
    }

    void aScanEndsWithoutAnAdapter()
    {
        ManualClock clock;
        const std::unique_ptr<BleCentral> made = makeModuleCentral(clock);
        QVERIFY(made);
        BleCentral &central = *made;
        PlatformBleImpl ble(central, clock);
        const bool adapterOn = central.adapterState() == BleCentralAdapterState::on;

        BleScanStreamPtr stream = ble.startScan({QStringLiteral("Tallibox")});
        QStringList errors;
        bool finished = false;
        QObject::connect(stream.get(), &BleScanStream::failed, stream.get(), [&](const QString &e) { errors.append(e); });
        QObject::connect(stream.get(), &BleScanStream::finished, stream.get(), [&] { finished = true; });
        pumpEvents();
        clock.advance(3s);
        pumpEvents();

        if (!adapterOn) {
            QCOMPARE(errors, QStringList{"蓝牙未就绪"});
            QVERIFY(finished);
            QVERIFY(!central.isScanning());
            // The central itself refuses a scan at once rather than waiting for a `finished`.
            auto direct = central.startScan({});
            pumpEvents();
            QVERIFY(direct.isReady());
            QVERIFY(awaitTask(direct).isErr());
            QVERIFY(!central.isScanning());
            return;
        }
        // With an adapter the scan runs (or the platform refused it); stopping always ends it.
        auto stopping = ble.stopScan();
        pumpEvents();
        clock.advance(1s);
        pumpEvents();
        QVERIFY(stopping.isReady());
        QVERIFY(finished);
        QVERIFY(!central.isScanning());
    }

    void connectingEndsWithinItsLimit()
    {
        ManualClock clock;
        const std::unique_ptr<BleCentral> made = makeModuleCentral(clock);
        QVERIFY(made);
        BleCentral &central = *made;
        PlatformBleImpl ble(central, clock);
        BleDevice device;
        device.id = QStringLiteral("C4:AC:05:00:00:01");
        device.name = QStringLiteral("Tallibox-01");

        auto task = ble.connect(device);
        for (int i = 0; i < 3 && !task.isReady(); ++i) {
            pumpEvents();
            clock.advance(PlatformBleImpl::connectTimeout);
            pumpEvents();
        }
        QVERIFY(task.isReady());
        QVERIFY(awaitTask(task).isErr());
        QCOMPARE(ble.connectionState(), BleConnectionState::disconnected);
        QVERIFY(!central.device(device.id)->isConnected());
    }

private:
    QElapsedTimer wall;
};

QTEST_GUILESS_MAIN(TestQtBleCentral)
#include "test_qt_ble_central.moc"
