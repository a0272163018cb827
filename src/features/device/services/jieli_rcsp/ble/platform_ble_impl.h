#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_central.h"
#include "features/device/services/jieli_rcsp/ble/ble_manager.h"
#include "shared/core/work_scope.h"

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
    bool isAdapterAbsent() const
    {
        return !m_central || m_central->adapterState() == BleCentralAdapterState::unavailable;
    }

private:
    QCoro::Task<> runScan(BleScanStreamPtr stream, QStringList keywords, WorkScopePtr askedIn);
    void joinRunningScan(const BleScanStreamPtr &stream);
    void handleScanResults(const WorkScopePtr &scan, const QStringList &keywords, const QList<BleScanResult> &results);
    void watchScanEnd(const WorkScopePtr &scan, const BleScanStreamPtr &stream);
    void cancelScanSubscription();
    // Ends the scan scope (its scan, or the starts still waiting for the adapter) and begins the next.
    WorkScopePtr beginScanScope();

    // Ends what the link was doing (a connect, or a disconnect still waiting for the platform) and
    // gives the link to `name`.
    WorkScopePtr takeLink(const QString &name);
    // Claims `handle`'s link for this transport's connect (see BleRemoteDevice::claimLink).
    WorkScopePtr claimHandle(BleRemoteDevice *handle);
    QCoro::Task<BleResult> connectAttempt(BleDevice device, QPointer<BleRemoteDevice> handle, WorkScopePtr link,
                                          WorkScopePtr claim);
    // A connect whose scope ended (a disconnect or a newer connect): drops what its attempt
    // linked while its claim still holds the loudspeaker, and fails.
    QCoro::Task<BleResult> abandonConnect(QPointer<BleRemoteDevice> handle, WorkScopePtr claim);
    // A connect whose loudspeaker another transport's connect claimed: it fails, disconnected.
    BleResult linkTakenOver();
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

    // The central (and with it every handle) may go first at the application's end: a page's own
    // transport is deleted late and can still finish a disconnect or a dispose. Every touch of
    // either after an await, or from a later call, checks it is still there.
    QPointer<BleCentral> m_central;
    Clock &m_clock;

    BleConnectionState m_state = BleConnectionState::disconnected;
    std::optional<BleDevice> m_connectedDevice;
    QPointer<BleRemoteDevice> m_device;
    // This transport's claim of m_device's link; a newer connect of any transport ends it.
    WorkScopePtr m_claim;
    QString m_serviceUuid;
    std::optional<BleGattCharacteristic> m_writeCharacteristic;
    std::optional<BleGattCharacteristic> m_notifyCharacteristic;
    QMetaObject::Connection m_valueSubscription;
    QMetaObject::Connection m_linkStateSubscription;
    int m_mtu = defaultMtu;
    // What the link does now: one connect, from its call until the next connect or disconnect;
    // or one disconnect, until the next connect or disconnect. Its work (the attempts, the wait for
    // the platform's confirmation and the clean-up after it) runs within it, so the clean-up of
    // a disconnect that a connect overtook never touches that connect's link.
    WorkScopePtr m_link = WorkScope::create(QStringLiteral("link"));

    BleScanStreamPtr m_scanStream;
    QList<BleDevice> m_found;
    QSet<QString> m_foundIds;
    // Receiver of this scan's result, error and scanning-flag connections; deleting it cancels them.
    QPointer<QObject> m_scanSubscription;
    // One scan: from its start until the next scan starts or a stop. A start still waiting for the
    // adapter waits within the scope it was asked in, so a stop ends it at once; late results and
    // the end-of-scan watch of an ended scan do nothing.
    WorkScopePtr m_scan = WorkScope::create(QStringLiteral("scan"));

    BleAdapterState m_adapterState;
    bool m_disposed = false;
};
