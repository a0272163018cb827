#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_types.h"
#include "shared/core/result.h"
#include "shared/core/work_scope.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <utility>

// The host's Bluetooth LE central as the transport sees it. QtBleCentral is the real one;
// tests use an in-process simulation. Everything here runs on the UI event loop; events
// (results, values, state changes) are signals, operations are tasks. Nothing waits on its own
// clock except where a time-out is passed in, and that time-out runs on the injected Clock.
// Coroutine arguments are taken by value: a task may outlive the caller's temporaries.

// The adapter as the platform reports it. Only `on`, `off` and `unauthorized` mean something to
// callers; `unknown` is the state before the platform has settled, `unavailable` a host without
// an adapter (or without the Bluetooth daemon).
enum class BleCentralAdapterState { unknown, unavailable, unauthorized, turningOn, on, turningOff, off };

QString enumText(BleCentralAdapterState state);

// One advertisement as the central reports it.
struct BleScanResult {
    QString deviceId;
    // The advertised name the central knows for this id ("" when none).
    QString name;
    // Company identifier -> manufacturer-specific bytes.
    QMap<int, QByteArray> manufacturerData;
    int rssi = 0;
};

struct BleCharacteristicProperties {
    bool read = false;
    bool write = false;
    bool writeWithoutResponse = false;
    bool notify = false;
    bool indicate = false;
};

// UUIDs are the full 128-bit form in lower case ("0000ae01-0000-1000-8000-00805f9b34fb").
struct BleGattCharacteristic {
    QString uuid;
    BleCharacteristicProperties properties;
};

struct BleGattService {
    QString uuid;
    QList<BleGattCharacteristic> characteristics;
};

// Success, or the central's error text.
using BleResult = Result<Unit, QString>;
using BleServicesResult = Result<QList<BleGattService>, QString>;

// The central's handle of one remote device (by identifier). Owned by the central and alive as
// long as it; a handle outlives its connections and can connect again.
//
// Every transport on the central shares the handle of a loudspeaker, so its link belongs to one
// connect at a time: a connect claims it before it asks the platform (`claimLink`, which ends the
// claim before), and only the holder of the current claim uses or drops the link. A connect
// given up, or whose transport has gone, thus never drops a link a newer connect made; a
// transport whose claim another connect ended has lost its link.
class BleRemoteDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString id() const = 0;

    WorkScopePtr claimLink(const QString &name)
    {
        const WorkScopePtr last = std::exchange(m_claim, WorkScope::create(name));
        if (last)
            last->end();
        return m_claim;
    }
    bool holdsLink(const WorkScopePtr &claim) const { return claim && claim == m_claim && !claim->isEnded(); }
    // The holder lets go once its link is dropped; an older claim changes nothing.
    void releaseLink(const WorkScopePtr &claim)
    {
        if (holdsLink(claim))
            std::exchange(m_claim, nullptr)->end();
    }

    // Connects without automatic reconnection; fails when `timeout` passes first, or at once when a
    // newer connect or a disconnect of the handle comes first.
    virtual QCoro::Task<BleResult> connectToDevice(std::chrono::milliseconds timeout) = 0;
    virtual bool isConnected() const = 0;
    virtual QCoro::Task<BleServicesResult> discoverServices() = 0;
    virtual QCoro::Task<BleResult> setNotifyValue(QString serviceUuid, QString characteristicUuid, bool enabled) = 0;
    virtual QCoro::Task<BleResult> write(QString serviceUuid, QString characteristicUuid, QByteArray value,
                                         bool withoutResponse) = 0;
    virtual QCoro::Task<BleResult> disconnectFromDevice() = 0;
    // The ATT MTU of the current connection (23 before the link negotiated another).
    virtual int mtu() const = 0;

Q_SIGNALS:
    // `connected` or `disconnected` as the link comes up or goes down.
    void connectionStateChanged(BleConnectionState state);
    void valueReceived(const QString &serviceUuid, const QString &characteristicUuid, const QByteArray &value);
    void mtuChanged(int mtu);

private:
    WorkScopePtr m_claim;
};

class BleCentral : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BleCentralAdapterState adapterState() const = 0;

    // Scans without a service filter until stopScan (or until the platform ends the scan), reporting
    // only advertisements whose name contains one of `keywords` (all when empty).
    virtual QCoro::Task<BleResult> startScan(QStringList keywords) = 0;
    virtual QCoro::Task<> stopScan() = 0;
    virtual bool isScanning() const = 0;

    // One scan serves every transport on the central. The transport that started the running one
    // holds it and only the holder stops it: a page's service going away does not end the scan
    // another flow has just started. A holder that is gone holds nothing.
    QObject *scanHolder() const { return m_scanHolder; }
    void setScanHolder(QObject *holder) { m_scanHolder = holder; }

    // The handle of a remote device, made on first use.
    virtual BleRemoteDevice *device(const QString &id) = 0;

Q_SIGNALS:
    void adapterStateChanged(BleCentralAdapterState state);
    void scanningChanged(bool scanning);
    void scanResults(const QList<BleScanResult> &results);
    void scanError(const QString &error);

private:
    QPointer<QObject> m_scanHolder;
};
