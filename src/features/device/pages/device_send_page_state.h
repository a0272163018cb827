#pragma once

#include "shared/core/router.h"
#include "shared/pages/routed_page_state.h"
#include "features/device/models/ble_device_list_model.h"
#include "features/device/models/transfer_progress_values.h"
#include "features/device/pages/device_scan.h"
#include "shared/services/dialog_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <memory>

class JieliRcspService;

// Kilobytes as the loudspeaker pages write them: "512KB", "1.5MB", "1.0GB"; "0KB" for none.
QString formatDeviceCapacity(qint64 kb);
// What a file counts on the loudspeaker: whole kilobytes, rounded up.
qint64 deviceSizeKb(qint64 bytes);

// The send page: scans, lets the user pick a loudspeaker, then connects it (the shared
// connection), binds it to the account when the account does not know it, checks its storage
// and uploads the file with a progress dialog.
class DeviceSendPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY stateChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY stateChanged)
    Q_PROPERTY(bool bluetoothOff READ bluetoothOff NOTIFY stateChanged)
    Q_PROPERTY(bool noAdapter READ noAdapter NOTIFY stateChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY stateChanged)
    Q_PROPERTY(bool scanFailed READ scanFailed NOTIFY stateChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY stateChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY stateChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel *devices READ devicesModel CONSTANT)
public:
    static constexpr auto scanFallback = DeviceScan::fallback;
    static constexpr auto storageRetryPause = std::chrono::milliseconds(1000);
    static constexpr qint64 percentInterval = 33; // ms between two percent writes

    explicit DeviceSendPageState(QObject *parent = nullptr);
    ~DeviceSendPageState() override;

    QVariantMap args() const { return m_args; }
    void setArgs(const QVariantMap &args);
    QString filePath() const { return m_filePath; }
    QString fileName() const { return m_fileName; }

    bool bluetoothOff() const { return m_bluetoothOff; }
    bool noAdapter() const { return m_noAdapter; }
    bool scanning() const { return m_scan.scanning(); }
    bool scanFailed() const { return m_scan.failed(); }
    bool sending() const { return m_sending; }
    bool canSend() const { return !m_selectedId.isEmpty() && !m_sending; }
    int deviceCount() const { return m_devices.rowCount(); }
    QString selectedId() const { return m_selectedId; }
    QAbstractListModel *devicesModel() { return &m_devices; }
    BleDeviceListModel &devices() { return m_devices; }
    TransferProgressValues &progress() { return *m_progress; }
    bool isDialogShowing() const { return m_dialog.isOpen(); }

    Q_INVOKABLE void retryScan() { [[maybe_unused]] auto task = startScan(); }
    Q_INVOKABLE void toggleSelection(int row);
    Q_INVOKABLE void send() { [[maybe_unused]] auto task = sendFile(); }
    // Leaving during a send (a navigation, the window's close) asks first; a user who quits
    // anyway has the transfer cancelled as the page goes (the window waits for it).
    QCoro::Task<Router::LeaveAnswer> askBeforeQuitting();

    QCoro::Task<> startFlow();
    QCoro::Task<> startScan();
    QCoro::Task<> sendFile();

Q_SIGNALS:
    void stateChanged();

protected:
    void onAttached() override;

private:
    QCoro::Task<> showStorageFullDialog();
    void setFlag(bool &flag, bool value);
    void showProgressDialog();
    void dismissDialog();
    void writePercent(int percent, bool force);
    JieliRcspService &connection() const;

    QVariantMap m_args;
    QString m_filePath;
    QString m_fileName;
    BleDeviceListModel m_devices;
    DeviceScan m_scan;
    QString m_selectedId;
    bool m_bluetoothOff = false;
    bool m_noAdapter = false;
    bool m_sending = false;
    // The last send's share of the loudspeaker line (the leave answer lets go of it).
    WorkScopePtr m_send;
    TransferProgressValues *m_progress;
    LoadingDialogHandle m_dialog;
    qint64 m_lastPercentWriteMs = -1;
    int m_pendingPercent = -1;
};
