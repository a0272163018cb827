#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_central.h"
#include "features/device/services/jieli_rcsp/ble/ble_types.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class BleScanStream;
using BleScanStreamPtr = std::shared_ptr<BleScanStream>;

// The devices of one scan as one listener sees them: each device once, then either `finished`
// alone or `failed` followed by `finished`. Events only come from the event loop, never from
// inside the call that handed the stream out, so a listener that connects right away misses
// nothing. Dropping the last handle stops listening (it does not stop the scan).
class BleScanStream : public QObject {
    Q_OBJECT
public:
    static BleScanStreamPtr create();

    bool isClosed() const { return m_closed; }

    // Producer side. Nothing is delivered after close.
    void add(const BleDevice &device);
    void addError(const QString &message);
    void close();

Q_SIGNALS:
    void deviceFound(const BleDevice &device);
    void failed(const QString &message);
    void finished();

private:
    BleScanStream() = default;

    bool m_closed = false;
};

// The Bluetooth LE transport to one loudspeaker: finds devices, connects, writes byte arrays
// and hands out every received notification. It knows nothing of RCSP frames.
//   connectionStateChanged: every change of connectionState()
//   dataReceived: one byte array per notification of the connected device
//   adapterStateChanged: the adapter's state, repeats dropped
// Calls never throw; failures come back as the error text of a BleResult.
class BleManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BleScanStreamPtr startScan(const QStringList &nameKeywords) = 0;
    virtual QCoro::Task<> stopScan() = 0;
    virtual QCoro::Task<BleResult> connect(BleDevice device) = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<BleResult> write(QByteArray bytes) = 0;
    virtual QCoro::Task<BleAdapterState> getAdapterState() = 0;
    virtual QCoro::Task<BlePermissionStatus> ensureScanPermissions() = 0;
    virtual QCoro::Task<int> requestMtu() = 0;
    virtual int mtuSize() const = 0;
    virtual std::optional<BleDevice> connectedDevice() const = 0;
    virtual BleConnectionState connectionState() const = 0;
    // Stops the scan, disconnects, then emits nothing more.
    virtual QCoro::Task<> dispose() = 0;

Q_SIGNALS:
    void connectionStateChanged(BleConnectionState state);
    void dataReceived(const QByteArray &bytes);
    void adapterStateChanged(BleAdapterState state);
};
