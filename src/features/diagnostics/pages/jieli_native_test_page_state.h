/*
 * Declares the native plugin test page's state object and the two list models it hands to QML.
 * JieliNativeTestPageState holds the service handle, an event subscription, the link scope and
 * optional fields for the values read from the loudspeaker. QML reads these through properties;
 * every non-constant one notifies on the single stateChanged signal. The Q_INVOKABLE methods are
 * the view's entry points, and the QCoro::Task methods are the asynchronous steps behind them.
 * onAttached and onLeft are the RoutedPageState hooks at the page's start and end.
 */
#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/diagnostics/models/diag_log_model.h"
#include "features/diagnostics/services/jieli_native_records.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QMap>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class JieliNativeService;
class NativeEventSubscription;

// Devices the plugin reported in the current scan, one row per id in order of first report.
class NativeDeviceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Roles start after Qt::UserRole so they never collide with Qt's built-in roles; roleNames
    // gives QML their names.
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole };
    using QAbstractListModel::QAbstractListModel;
    // A flat list: any valid parent index has no children, so only the root reports rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_devices.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Read-only view of the rows in display order, so a row index from the view is also an index
    // into this list.
    const QList<BluetoothDeviceInfo> &devices() const { return m_devices; }
    // Replaces the row of the same id in place, else appends.
    void upsert(const BluetoothDeviceInfo &device);
    void clear();

private:
    QList<BluetoothDeviceInfo> m_devices;
};

// The plugin's file list with the sizes read so far.
class NativeFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Custom roles begin after Qt::UserRole, as in the device model.
    enum Role { NameRole = Qt::UserRole + 1, IsFileRole, SubtitleRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_files.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    const QList<NativeFileInfo> &files() const { return m_files; }
    // Sizes live in their own map beside m_files, so setting the file list and setting the sizes
    // are separate calls.
    const QMap<qint64, FileSizeInfo> &sizes() const { return m_sizes; }
    void setFiles(const QList<NativeFileInfo> &files);
    void setSizes(const QMap<qint64, FileSizeInfo> &sizes);
    void setFetching(bool fetching);
    QString subtitle(int row) const;

private:
    void refresh();
    QList<NativeFileInfo> m_files;
    QMap<qint64, FileSizeInfo> m_sizes;
    bool m_fetching = false;
};

// The native plugin test bench: scan, connect, device information, storage and files through the
// vendor plugin client, every step a line of the page's log. Reached only by /bluetooth-test.
class JieliNativeTestPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DiagLogModel *logs READ logs CONSTANT)
    Q_PROPERTY(QAbstractListModel *devices READ devicesModel CONSTANT)
    Q_PROPERTY(QAbstractListModel *files READ filesModel CONSTANT)
    Q_PROPERTY(bool pluginAvailable READ pluginAvailable NOTIFY stateChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY stateChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelectedDevice READ hasSelectedDevice NOTIFY stateChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY stateChanged)
    Q_PROPERTY(QVariantList detailRows READ detailRows NOTIFY stateChanged)
    Q_PROPERTY(QVariantList identityRows READ identityRows NOTIFY stateChanged)
    Q_PROPERTY(bool hasUuid READ hasUuid NOTIFY stateChanged)
    Q_PROPERTY(QString uuid READ uuid NOTIFY stateChanged)
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY stateChanged)
    Q_PROPERTY(QString totalSpaceText READ totalSpaceText NOTIFY stateChanged)
    Q_PROPERTY(QString freeSpaceText READ freeSpaceText NOTIFY stateChanged)
    Q_PROPERTY(QString usedLine READ usedLine NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingCapacity READ isLoadingCapacity NOTIFY stateChanged)
    Q_PROPERTY(int uploadProgress READ uploadProgress NOTIFY stateChanged)
    Q_PROPERTY(int formatProgress READ formatProgress NOTIFY stateChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY stateChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY stateChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)
    Q_PROPERTY(QString refreshText READ refreshText NOTIFY stateChanged)
public:
    // Wait lengths of the page's timed steps, kept as std::chrono millisecond durations so callers
    // pass them without unit conversion; static constexpr makes them readable without an instance.
    static constexpr auto refreshAfterUpload = std::chrono::milliseconds(500);
    static constexpr auto refreshAfterFormat = std::chrono::milliseconds(2000);
    static constexpr auto adapterSettle = std::chrono::milliseconds(2000);
    static constexpr auto quickTestScan = std::chrono::milliseconds(5000);
    static constexpr auto quickTestSettle = std::chrono::milliseconds(2000);

    explicit JieliNativeTestPageState(QObject *parent = nullptr);
    ~JieliNativeTestPageState() override;

    // A raw pointer to the model m_logs owns; the property is CONSTANT, so QML reads it once and
    // m_logs must keep the same object for the page's life.
    DiagLogModel *logs() { return m_logs.get(); }
    // Hands out the member's own address: the models are held by value, so the pointer never
    // changes and fits the CONSTANT properties.
    QAbstractListModel *devicesModel() { return &m_devices; }
    NativeDeviceListModel &devices() { return m_devices; }
    QAbstractListModel *filesModel() { return &m_files; }
    NativeFileListModel &files() { return m_files; }

    bool pluginAvailable() const;
    bool isScanning() const { return m_isScanning; }
    bool isConnected() const { return m_isConnected; }
    // Derived from the model's row count; QML learns of a new count only when the page emits
    // stateChanged, since the model's own row signals do not notify this property.
    int deviceCount() const { return m_devices.rowCount(); }
    bool hasSelectedDevice() const { return m_selectedDevice.has_value(); }
    // Empty when no device is selected; hasSelectedDevice tells that case apart from a device with
    // an empty id.
    QString selectedId() const { return m_selectedDevice ? m_selectedDevice->id : QString(); }
    QVariantList detailRows() const;
    QVariantList identityRows() const;
    bool hasUuid() const { return m_deviceUuid.has_value(); }
    // value_or gives an empty string while no UUID has been read; hasUuid separates that case from
    // a read that returned empty text.
    QString uuid() const { return m_deviceUuid.value_or(QString()); }
    QVariantList infoRows() const;
    qint64 currentMode() const { return m_currentMode; }
    QString totalSpaceText() const { return m_totalSpaceText.value_or(QString()); }
    QString freeSpaceText() const { return m_freeSpaceText.value_or(QString()); }
    QString usedLine() const;
    bool isLoadingCapacity() const { return m_isLoadingCapacity; }
    // Progress is stored as qint64 and narrowed to int for QML.
    int uploadProgress() const { return int(m_uploadProgress); }
    int formatProgress() const { return int(m_formatProgress); }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isFetchingSizes() const { return m_isFetchingSizes; }
    int fileCount() const { return m_files.rowCount(); }
    QString footerText() const { return m_footerText; }
    QString refreshText() const { return m_refreshText; }
    const std::optional<qint64> &vid() const { return m_vid; }
    const std::optional<QString> &versionName() const { return m_versionName; }

    Q_INVOKABLE void scanPressed();
    Q_INVOKABLE void connectRow(int row);
    Q_INVOKABLE void disconnectPressed();
    Q_INVOKABLE void quickTestPressed();
    // Clears only the log lines; no running step is touched.
    Q_INVOKABLE void clearLogs() { m_logs->clear(); }
    Q_INVOKABLE void uuidPressed();
    Q_INVOKABLE void capacityPressed();
    Q_INVOKABLE void uploadPressed();
    Q_INVOKABLE void formatPressed();
    Q_INVOKABLE void refreshPressed();
    Q_INVOKABLE void pullDown();
    Q_INVOKABLE void loadMoreFiles();
    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void deleteRow(int row);

    void addLog(const QString &message);
    // While the page's scope lasts: a line is written only then.
    bool alive() const { return !scope()->isEnded(); }
    void handleEvent(const JieliNativeEvent &event);
    QCoro::Task<> getDeviceUUID();
    QCoro::Task<> getCurrentMode();
    QCoro::Task<> runQuickTest();
    QCoro::Task<bool> checkAndRequestPermissions();
    QCoro::Task<> startScan();
    QCoro::Task<> stopScan();
    QCoro::Task<> connectDevice(BluetoothDeviceInfo device);
    QCoro::Task<> disconnectDevice();
    QCoro::Task<> getStorageCapacity();
    QCoro::Task<> getTotalSpace();
    QCoro::Task<> getFreeSpace();
    QCoro::Task<> listFiles(bool forceRefresh = false);
    QCoro::Task<> listFilesWithRefresh();
    QCoro::Task<> fetchFileSizes();
    QCoro::Task<> deleteFile(NativeFileInfo file);
    QCoro::Task<> formatStorage();
    QCoro::Task<> uploadFile();
    // For a format the loudspeaker cannot do (0x3008); not awaited.
    void showFormatErrorDialog();

Q_SIGNALS:
    // One signal for every non-constant property: each emission makes QML re-read all of them, so
    // any field change needs only this signal.
    void stateChanged();

protected:
    void onAttached() override;
    void onLeft() override;

private:
    // Shorthand to emit stateChanged after a field changes; without it, bound QML properties keep
    // showing their old values.
    void changed() { Q_EMIT stateChanged(); }
    Clock &clock() const;
    void release();
    // The plugin's link as its events tell it ends ("onConnected", "onDisconnected") and the next
    // begins: what the page asked of the loudspeaker before says nothing and changes nothing.
    void beginLink();
    // False when a value of the wrong type stopped the reading.
    bool readConnectedData(const QVariantMap &data);
    void showBluetoothDialog();
    void showPermissionDialog();

    std::unique_ptr<DiagLogModel> m_logs;
    // The page's share of the plugin's link: from an "onConnected" (or the page's start) until the
    // next "onConnected" or "onDisconnected", or the page's end. The reads and changes of the
    // loudspeaker wait within it.
    WorkScopePtr m_link;
    // Shared ownership: holders other than the page can keep the service alive after the page
    // drops its handle.
    std::shared_ptr<JieliNativeService> m_service;
    // Owned by the page, so the subscription ends when the page destroys it.
    std::unique_ptr<NativeEventSubscription> m_subscription;
    // Held by value, so devicesModel and filesModel return the same address for the page's whole
    // life.
    NativeDeviceListModel m_devices;
    NativeFileListModel m_files;
    bool m_isScanning = false;
    bool m_isConnected = false;
    std::optional<BluetoothDeviceInfo> m_selectedDevice;
    qint64 m_uploadProgress = 0;
    qint64 m_formatProgress = 0;
    qint64 m_currentMode = 0;
    std::optional<QString> m_deviceUuid;
    // Each id stays empty until the loudspeaker reports it; the hex texts are separate fields from
    // the numbers.
    std::optional<qint64> m_vid, m_pid, m_uid;
    std::optional<QString> m_vidHex, m_pidHex, m_uidHex;
    std::optional<QString> m_versionName;
    std::optional<qint64> m_versionCode;
    std::optional<qint64> m_sdkType;
    // std::optional<bool> keeps three states: not read yet, off and on.
    std::optional<bool> m_btEnabled, m_musicEnabled, m_fmEnabled;
    std::optional<QString> m_totalSpaceText, m_freeSpaceText;
    // The capacities as KB numbers, kept beside the display texts above so they stay usable for
    // arithmetic.
    std::optional<qint64> m_totalSpaceKB, m_freeSpaceKB;
    bool m_isFetchingSizes = false;
    bool m_isRefreshing = false;
    bool m_isLoadingCapacity = false;
    // Initial hint texts for the pull-up (load more) and pull-down (refresh) gestures, shown
    // before any list action.
    QString m_footerText = QStringLiteral("上拉加载更多");
    QString m_refreshText = QStringLiteral("下拉刷新");
};
