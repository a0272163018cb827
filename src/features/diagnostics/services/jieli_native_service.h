#pragma once

#include "features/diagnostics/services/jieli_native_records.h"
#include "features/diagnostics/services/vendor_plugin.h"
#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>

// A failure of the native plugin client: the operation's prefix and the text of what failed.
struct BluetoothException {
    QString message;
    // "BluetoothException: " + message
    QString toString() const { return QStringLiteral("BluetoothException: ") + message; }
};

template<typename T>
using NativeResult = Result<T, BluetoothException>;

class JieliNativeService;

// Holds the plugin's event stream open: the plugin listens while any subscription lives.
class NativeEventSubscription {
public:
    explicit NativeEventSubscription(JieliNativeService *service);
    ~NativeEventSubscription();
    NativeEventSubscription(const NativeEventSubscription &) = delete;
    NativeEventSubscription &operator=(const NativeEventSubscription &) = delete;

private:
    QPointer<JieliNativeService> m_service;
};

// The client of the native vendor plugin: one call per request, answers read into records,
// every failure one BluetoothException. It holds no device state. Its events come as the signal
// pair eventReceived / streamError while a subscription is held.
class JieliNativeService : public QObject {
    Q_OBJECT
public:
    explicit JieliNativeService(std::shared_ptr<VendorPlugin> plugin, QObject *parent = nullptr);
    ~JieliNativeService() override;

    VendorPlugin &plugin() const { return *m_plugin; }
    bool isPluginAvailable() const { return m_plugin->isAvailable(); }

    std::unique_ptr<NativeEventSubscription> subscribe() { return std::make_unique<NativeEventSubscription>(this); }

    QCoro::Task<NativeResult<Unit>> scan();
    QCoro::Task<NativeResult<Unit>> stopScan();
    QCoro::Task<NativeResult<Unit>> connect(QString deviceId);
    QCoro::Task<NativeResult<Unit>> disconnect();
    QCoro::Task<NativeResult<bool>> enableBluetooth();
    // False on any failure.
    QCoro::Task<bool> isBluetoothEnabled();
    QCoro::Task<NativeResult<QVariantMap>> getCurrentMode();
    QCoro::Task<NativeResult<DeviceUUID>> getDeviceUUID();
    QCoro::Task<NativeResult<StorageSpace>> getFreeSpace();
    QCoro::Task<NativeResult<StorageSpace>> getTotalSpace();
    QCoro::Task<NativeResult<QList<NativeFileInfo>>> listFiles(bool forceRefresh = false);
    QCoro::Task<NativeResult<FileSizeInfo>> getFileSize(qint64 cluster, qint64 devIndex);
    // One request after another for the file entries; failures are skipped.
    QCoro::Task<QMap<qint64, FileSizeInfo>> getFileSizes(QList<NativeFileInfo> files,
                                                         std::function<void(int current, int total)> onProgress);
    QCoro::Task<NativeResult<Unit>> deleteFile(qint64 cluster, qint64 devIndex);
    QCoro::Task<NativeResult<Unit>> formatStorage();
    QCoro::Task<NativeResult<Unit>> uploadFile(QString localPath, QString remoteName);

Q_SIGNALS:
    void eventReceived(const JieliNativeEvent &event);
    void streamError(const QString &error);

private:
    friend class NativeEventSubscription;
    void addListener();
    void removeListener();
    void onPluginEvent(const QVariant &value);
    QCoro::Task<NativeResult<QVariant>> call(QString method, std::optional<QVariantMap> args, QString prefix);
    QCoro::Task<NativeResult<Unit>> callIgnoring(QString method, std::optional<QVariantMap> args, QString prefix);
    QCoro::Task<NativeResult<QVariantMap>> callForMap(QString method, QString prefix);

    std::shared_ptr<VendorPlugin> m_plugin;
    int m_listeners = 0;
};

// JieliNativeService.instance: one for the application's life.
extern const Provider<JieliNativeService> jieliNativeServiceProvider;
