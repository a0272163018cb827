#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_central.h"
#include "features/device/services/jieli_rcsp/ble/ble_manager.h"

#include <QList>
#include <QPointer>
#include <QSet>


class Clock;

// The transport on top of the host's central. Finds loudspeakers by name and manufacturer data
// (company 0x05D6), connects with three attempts, uses the RCSP service ae00 with its write (ae01)
// and notify (ae02) characteristics, and writes in chunks of MTU - 3 bytes. The same code runs in
// production (QtBleCentral) and in tests (a simulated central). One per connection service.
class PlatformBleImpl final : public BleManager {
    Q_OBJECT
public:
    static constexpr int defaultMtu = 20;
    static constexpr int connectAttempts = 3;
    static constexpr auto connectTimeout = std::chrono::milliseconds(15000);
    static constexpr auto scanAdapterWait = std::chrono::milliseconds(3000);
    static constexpr auto adapterSettleWait = std::chrono::milliseconds(2000);
    static constexpr auto mtuWait = std::chrono::milliseconds(1000);
    static constexpr auto scanEndGrace = std::chrono::milliseconds(200);
    static inline const QString rcspServiceUuid = QStringLiteral("0000ae00-0000-1000-8000-00805f9b34fb");

    PlatformBleImpl(BleCentral &central, Clock &clock, QObject *parent = nullptr);
    ~PlatformBleImpl() override;

    BleScanStreamPtr startScan(const QStringList &nameKeywords) override;
    QCoro::Task<> stopScan() override;
    QCoro::Task<BleResult> connect(BleDevice device) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<BleResult> write(QByteArray bytes) override;
    QCoro::Task<BleAdapterState> getAdapterState() override;
    QCoro::Task<BlePermissionStatus> ensureScanPermissions() override;
    QCoro::Task<int> requestMtu() override;
    int mtuSize() const override;
    std::optional<BleDevice> connectedDevice() const override { return m_connectedDevice; }
    BleConnectionState connectionState() const override { return m_state; }
    QCoro::Task<> dispose() override;

    static BleAdapterState mapAdapterState(BleCentralAdapterState state);
    // The host has no Bluetooth adapter at all (read as off by getAdapterState).
    bool isAdapterAbsent() const { return m_central.adapterState() == BleCentralAdapterState::unavailable; }

private:
    QCoro::Task<> runScan(BleScanStreamPtr stream, QStringList keywords, int generationAtRequest);
    void joinRunningScan(const BleScanStreamPtr &stream);
    void handleScanResults(int generation, const QStringList &keywords, const QList<BleScanResult> &results);
    void watchScanEnd(int generation, const BleScanStreamPtr &stream);
    void cancelScanSubscription();

    QCoro::Task<BleResult> connectAttempt(BleDevice device, int linkEpoch);
    // A connect that a disconnect overtook: drops what its attempt linked and fails.
    QCoro::Task<BleResult> abandonConnect(BleRemoteDevice *handle, int run);
    void onLinkStateChanged(BleConnectionState state);
    void cancelLinkSubscriptions();
    void forgetConnection();
    void setConnectionState(BleConnectionState state);

    // The central's first adapter state that passes `accept` (the current one included), or none
    // when `limit` passes first.
    // (A plain function: GCC 12 mishandles temporaries with destructors inside co_await.)
    QCoro::Task<std::optional<BleCentralAdapterState>> firstAdapterState(bool (*accept)(BleCentralAdapterState),
                                                                         std::chrono::milliseconds limit);

    void log(const QString &message) const;

    BleCentral &m_central;
    Clock &m_clock;

    BleConnectionState m_state = BleConnectionState::disconnected;
    std::optional<BleDevice> m_connectedDevice;
    BleRemoteDevice *m_device = nullptr;
    QString m_serviceUuid;
    std::optional<BleGattCharacteristic> m_writeCharacteristic;
    std::optional<BleGattCharacteristic> m_notifyCharacteristic;
    QMetaObject::Connection m_valueSubscription;
    QMetaObject::Connection m_linkStateSubscription;
    int m_mtu = defaultMtu;
    // Raised by every disconnect: a connect that finds it moved was given up.
    int m_linkEpoch = 0;
    // Raised by every connect: tells an abandoned connect whether a newer one took over.
    int m_connectRun = 0;

    BleScanStreamPtr m_scanStream;
    // Streams of scans that wait for the adapter; a stop closes them at once.
    QList<BleScanStreamPtr> m_startingScans;
    QList<BleDevice> m_found;
    QSet<QString> m_foundIds;
    // Receiver of this scan's result, error and scanning-flag connections; deleting it cancels them.
    QPointer<QObject> m_scanSubscription;
    int m_scanGeneration = 0;

    BleAdapterState m_adapterState;
    bool m_disposed = false;
};
