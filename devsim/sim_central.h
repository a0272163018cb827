#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_central.h"
#include "shared/core/work_scope.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class Clock;
class SimCentral;
class SimDevice;
class SimRemoteDevice;

// The device side of a simulated link: a loudspeaker, or a test's own script. It sees every
// write of the client as the raw bytes of that write and answers through SimDevice::notify.
class SimPeripheral {
public:
    virtual ~SimPeripheral() = default;
    virtual void onConnected(SimDevice &device) { Q_UNUSED(device) }
    virtual void onWrite(SimDevice &device, const QByteArray &bytes) = 0;
    virtual void onDisconnected(SimDevice &device) { Q_UNUSED(device) }
};

// GATT tables of a loudspeaker and the faulty variants.
namespace SimGatt {
inline const QString genericAccess = QStringLiteral("00001800-0000-1000-8000-00805f9b34fb");
inline const QString deviceInformation = QStringLiteral("0000180a-0000-1000-8000-00805f9b34fb");
inline const QString rcspService = QStringLiteral("0000ae00-0000-1000-8000-00805f9b34fb");
inline const QString rcspWrite = QStringLiteral("0000ae01-0000-1000-8000-00805f9b34fb");
inline const QString rcspNotify = QStringLiteral("0000ae02-0000-1000-8000-00805f9b34fb");

// Generic access + the RCSP service; ae01 with the given write properties, ae02 notify.
QList<BleGattService> rcsp(bool write = true, bool writeWithoutResponse = true);
QList<BleGattService> withoutRcspService();
QList<BleGattService> withoutWriteCharacteristic();
QList<BleGattService> withoutNotifyCharacteristic();
} // namespace SimGatt

// What one connect of the client meets, taken in order from SimDevice::connectScript (empty: succeed).
enum class SimConnectOutcome {
    succeed,
    fail,          // the central reports connectError at once
    hang,          // no answer: the central's time-out ends it
    failLate,      // the central reports connectError only after lateConnectAnswer
    droppedAtOnce, // the connect completes but the link is already down
};

struct SimWrite {
    QByteArray bytes;
    bool withoutResponse = false;
    QString characteristicUuid;
};
// Moved in memory as the record of a long upload grows, not copied one by one.
Q_DECLARE_TYPEINFO(SimWrite, Q_RELOCATABLE_TYPE);

// One simulated remote device: its advertisement, its GATT table, its link to the client.
// Tests set the public fields; a SimPeripheral (if any) plays the device's side of the protocol.
class SimDevice : public QObject {
    Q_OBJECT
public:
    SimDevice(SimCentral &central, QString id);
    ~SimDevice() override;

    // Advertisement.
    const QString id;
    QString name;
    QMap<int, QByteArray> manufacturerData;
    int rssi = -60;
    bool advertising = true;

    // GATT and link behaviour.
    QList<BleGattService> services = SimGatt::rcsp();
    // The ATT MTU the link settles on (20, 23, 247, 517 …).
    int mtu = 23;
    // When set, the link reports 20 at first and `mtu` only this long after connecting.
    std::optional<std::chrono::milliseconds> mtuDelay;
    QList<SimConnectOutcome> connectScript;
    QString connectError = QStringLiteral("连接失败 (模拟)");
    std::chrono::milliseconds connectLatency{0};
    std::chrono::milliseconds lateConnectAnswer{20000};
    std::optional<QString> discoveryError;
    // The service discovery answers this long after it was asked (a link that is slow to set up).
    std::chrono::milliseconds discoveryLatency{0};
    std::optional<QString> notifyError;
    // A change of the notification setting is confirmed this long after it was asked.
    std::chrono::milliseconds notifyLatency{0};
    std::optional<QString> disconnectError;
    // The platform confirms a disconnect this long after it was asked (as real adapters may);
    // the link itself goes at once.
    std::chrono::milliseconds disconnectLatency{0};
    // The next `failWrites` writes fail with writeError.
    int failWrites = 0;
    QString writeError = QStringLiteral("写入失败 (模拟)");
    std::chrono::milliseconds writeLatency{0};

    SimPeripheral *peripheral = nullptr;

    // What the client did. Benchmarks turn the record of writes off, so its growth is not counted.
    bool recordWrites = true;
    QList<SimWrite> writes;
    int connectAttempts = 0;
    int disconnects = 0;

    bool isConnected() const;
    bool notificationsEnabled() const { return m_notifyEnabled; }
    int linkMtu() const { return m_linkMtu; }
    // Largest notification payload of the current link (MTU - 3).
    int maxNotificationSize() const { return m_linkMtu - 3; }
    Clock &clock() const;

    // Device -> client: one notification on the enabled notify characteristic, delivered on the
    // event loop. False (and nothing sent) without a link or with notifications off.
    bool notify(const QByteArray &bytes);
    // Splits `bytes` into notifications of at most MTU - 3 bytes.
    void notifyChunked(const QByteArray &bytes);
    // The device drops the link (power off, out of range).
    void dropLink();
    // One advertisement now, if the central scans and its filter matches.
    void advertise();

private:
    friend class SimRemoteDevice;
    friend class SimCentral;
    void linkUp(SimRemoteDevice *handle);
    void linkDown(bool reportToClient);

    SimCentral &m_central;
    QPointer<SimRemoteDevice> m_link;
    int m_linkMtu = 23;
    bool m_notifyEnabled = false;
    QString m_notifyService;
    QString m_notifyCharacteristic;
    // The current link's: ended when it goes down, so a write, a notification or an MTU change
    // of that link that is still on its way never reaches the next one.
    WorkScopePtr m_linkScope = WorkScope::create(QStringLiteral("sim link"));
};

// A BleCentral in the test process, on the test's clock. Devices advertise while it scans and
// accept connections as scripted.
class SimCentral final : public BleCentral {
    Q_OBJECT
public:
    explicit SimCentral(Clock &clock, QObject *parent = nullptr);
    ~SimCentral() override;

    SimDevice *addDevice(const QString &id, const QString &name, QMap<int, QByteArray> manufacturerData = {},
                         int rssi = -60);
    SimDevice *simDevice(const QString &id) const;

    // Off (or any state but on) drops every link and ends a running scan.
    void setAdapterState(BleCentralAdapterState state);
    // The platform ends the scan by itself.
    void endScan();
    void reportScanError(const QString &error);
    void report(const BleScanResult &result);

    Clock &clock() const { return m_clock; }

    std::optional<QString> failNextScanStart;
    int scanStarts = 0;
    int scanStops = 0;
    QStringList lastKeywords;

    BleCentralAdapterState adapterState() const override { return m_adapterState; }
    QCoro::Task<BleResult> startScan(QStringList keywords) override;
    QCoro::Task<> stopScan() override;
    bool isScanning() const override { return m_scanning; }
    BleRemoteDevice *device(const QString &id) override;

private:
    friend class SimDevice;
    bool matchesFilter(const QString &name) const;
    void setScanning(bool scanning);

    Clock &m_clock;
    BleCentralAdapterState m_adapterState = BleCentralAdapterState::on;
    bool m_scanning = false;
    QStringList m_keywords;
    QList<SimDevice *> m_devices; // in the order added (the order of a scan's first batch)
    QHash<QString, SimRemoteDevice *> m_handles;
};
