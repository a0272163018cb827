#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_central.h"
#include "features/device/services/jieli_rcsp/ble/ble_link_controller.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QPointer>

class Clock;
class QBluetoothLocalDevice;
class QtBleRemoteDevice;

// The host's Bluetooth LE central on QtBluetooth (BlueZ on Linux, WinRT on Windows). A host
// without an adapter (or without the Bluetooth daemon) reports `unavailable`; a scan there fails
// at once instead of waiting for a `finished` that never comes.
class QtBleCentral final : public BleCentral {
    Q_OBJECT
public:
    // Limits of the platform operations that have no time-out of their own.
    static constexpr auto discoveryTimeout = std::chrono::milliseconds(15000);
    static constexpr auto operationTimeout = std::chrono::milliseconds(10000);

    // `controllers` makes each connect's link controller; QLowEnergyController when none.
    explicit QtBleCentral(Clock &clock, BleLinkControllerFactory controllers = {}, QObject *parent = nullptr);
    ~QtBleCentral() override;

    BleCentralAdapterState adapterState() const override { return m_adapterState; }
    QCoro::Task<BleResult> startScan(QStringList keywords) override;
    QCoro::Task<> stopScan() override;
    bool isScanning() const override { return m_scanning; }
    BleRemoteDevice *device(const QString &id) override;

    Clock &clock() const { return m_clock; }
    // What the last scan saw of `id`, or a bare LE device at that address.
    QBluetoothDeviceInfo deviceInfo(const QString &id) const;
    BleLinkController *makeController(const QString &id, QObject *parent);

private:
    void onDeviceSeen(const QBluetoothDeviceInfo &info);
    void onScanError();
    void setScanning(bool scanning);
    void setAdapterState(BleCentralAdapterState state);
    static QString idOf(const QBluetoothDeviceInfo &info);

    Clock &m_clock;
    QBluetoothLocalDevice *m_localDevice = nullptr;
    QPointer<QBluetoothDeviceDiscoveryAgent> m_agent;
    BleCentralAdapterState m_adapterState = BleCentralAdapterState::unknown;
    bool m_scanning = false;
    QStringList m_keywords;
    QHash<QString, QBluetoothDeviceInfo> m_seen;
    BleLinkControllerFactory m_controllers;
    QHash<QString, QtBleRemoteDevice *> m_handles;
};
