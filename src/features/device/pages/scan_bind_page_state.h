#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/device/models/ble_device_list_model.h"
#include "features/device/pages/device_scan.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>

class JieliRcspService;
template<typename T>
class Completer;

// The identity of a loudspeaker the scan page connected to; the device list creates the binding
// from it. Travels as a map through the router.
struct ScanBindResult {
    QString deviceMac;  // the scan's MAC, else the device id
    QString deviceName;
    QString deviceUuid; // hexadecimal digits without blanks
    qint64 vid = 0;
    qint64 pid = 0;
    qint64 uid = 0;
    QString firmwareVersion;

    QVariantMap toMap() const;
};

// The scan-and-bind page: scans on a connection of its own, lists the loudspeakers (marking
// those already bound), connects the one the user picks and pops its identity. A bind is the
// page's: leaving ends its connect and handshake, and the connection goes with the page.
class ScanBindPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(bool bluetoothOff READ bluetoothOff NOTIFY stateChanged)
    Q_PROPERTY(bool noAdapter READ noAdapter NOTIFY stateChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY stateChanged)
    Q_PROPERTY(bool scanFailed READ scanFailed NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *devices READ devicesModel CONSTANT)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY stateChanged)
public:
    static constexpr auto scanFallback = DeviceScan::fallback;
    static constexpr auto pauseBeforePop = std::chrono::milliseconds(500);
    static constexpr auto timeoutToastDuration = std::chrono::milliseconds(4000);

    explicit ScanBindPageState(QObject *parent = nullptr);
    ~ScanBindPageState() override;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);

    bool bluetoothOff() const { return m_bluetoothOff; }
    bool noAdapter() const { return m_noAdapter; }
    bool scanning() const { return m_scan.scanning(); }
    bool scanFailed() const { return m_scan.failed(); }
    bool isBinding() const { return m_binding; }
    QAbstractListModel *devicesModel() { return &m_devices; }
    BleDeviceListModel &devices() { return m_devices; }
    int deviceCount() const { return m_devices.rowCount(); }
    JieliRcspService *service() const { return m_service.get(); }

    Q_INVOKABLE void retryScan() { [[maybe_unused]] auto task = startScan(); }
    Q_INVOKABLE void bind(int row);

    QCoro::Task<> checkAndScan();
    QCoro::Task<> startScan();
    QCoro::Task<> bindDevice(BleDevice device);

    static bool isTimeoutMessage(const QString &message);

Q_SIGNALS:
    void stateChanged();

protected:
    void onAttached() override;

private:
    void setBluetoothOff(bool off);

    QVariantMap m_args;
    QStringList m_boundIds;
    std::shared_ptr<JieliRcspService> m_service;
    BleDeviceListModel m_devices;
    DeviceScan m_scan;
    bool m_bluetoothOff = false;
    bool m_noAdapter = false;
    bool m_binding = false;
};
