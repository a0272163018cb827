#pragma once

#include "shared/pages/routed_page_state.h"
#include "features/device/models/ble_device_list_model.h"
#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/device/services/jieli_rcsp/models/rcsp_device_info.h"
#include "features/device/services/jieli_rcsp/models/storage_device.h"
#include "features/device/services/jieli_rcsp/models/udisk_result.h"
#include "features/diagnostics/models/diag_file_list_model.h"
#include "features/diagnostics/models/diag_log_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class JieliRcspService;

// The RCSP test bench: a connection of its own to one loudspeaker, driven step by step (scan,
// connect, identity, storages, browsing, upload, delete, format, upload batches), every step a
// line of the page's log. Reached only by the developer route /rcsp-test.
class JieliRcspTestPageState : public RoutedPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DiagLogModel *logs READ logs CONSTANT)
    Q_PROPERTY(QAbstractListModel *devices READ devicesModel CONSTANT)
    Q_PROPERTY(QAbstractListModel *files READ filesModel CONSTANT)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY stateChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelectedDevice READ hasSelectedDevice NOTIFY stateChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY stateChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY stateChanged)
    Q_PROPERTY(int selectedRssi READ selectedRssi NOTIFY stateChanged)
    Q_PROPERTY(QString connectionStateName READ connectionStateName NOTIFY stateChanged)
    // 0 red, 1 amber, 2 green
    Q_PROPERTY(int connectionStateTone READ connectionStateTone NOTIFY stateChanged)
    Q_PROPERTY(bool isLinked READ isLinked NOTIFY stateChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY stateChanged)
    // authentication card
    Q_PROPERTY(bool hasDeviceInfo READ hasDeviceInfo NOTIFY stateChanged)
    Q_PROPERTY(QVariantList identityRows READ identityRows NOTIFY stateChanged)
    Q_PROPERTY(QString uuid READ uuid NOTIFY stateChanged)
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY stateChanged)
    Q_PROPERTY(int keyLength READ keyLength NOTIFY stateChanged)
    Q_PROPERTY(bool secondaryAuthEnabled READ secondaryAuthEnabled WRITE setSecondaryAuthEnabled NOTIFY stateChanged)
    // -1 none, 0 refused, 1 accepted
    Q_PROPERTY(int secondaryAuthResult READ secondaryAuthResultValue NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY stateChanged)
    // storage card
    Q_PROPERTY(bool hasSelectedStorage READ hasSelectedStorage NOTIFY stateChanged)
    Q_PROPERTY(QString storageName READ storageName NOTIFY stateChanged)
    Q_PROPERTY(QString storageTypeName READ storageTypeName NOTIFY stateChanged)
    Q_PROPERTY(QString totalSpaceDisplay READ totalSpaceDisplay NOTIFY stateChanged)
    Q_PROPERTY(QString freeSpaceDisplay READ freeSpaceDisplay NOTIFY stateChanged)
    Q_PROPERTY(QString usedLine READ usedLine NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingStorageInfo READ isLoadingStorageInfo NOTIFY stateChanged)
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY stateChanged)
    Q_PROPERTY(int uploadProgress READ uploadProgress NOTIFY stateChanged)
    Q_PROPERTY(bool isFormatting READ isFormatting NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingFiles READ isLoadingFiles NOTIFY stateChanged)
    Q_PROPERTY(QString pathLine READ pathLine NOTIFY stateChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stateChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(QString refreshText READ refreshText NOTIFY stateChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY stateChanged)
    // batch
    Q_PROPERTY(bool batchMode READ batchMode WRITE setBatchMode NOTIFY stateChanged)
    Q_PROPERTY(bool isBatchRunning READ isBatchRunning NOTIFY stateChanged)
    Q_PROPERTY(QString batchCountText READ batchCountText WRITE setBatchCountText NOTIFY stateChanged)
    Q_PROPERTY(int batchCount READ batchCount NOTIFY stateChanged)
    Q_PROPERTY(bool batchUseFormat READ batchUseFormat WRITE setBatchUseFormat NOTIFY stateChanged)
    Q_PROPERTY(bool batchReconnect READ batchReconnect WRITE setBatchReconnect NOTIFY stateChanged)
    Q_PROPERTY(QString reconnectDelayText READ reconnectDelayText WRITE setReconnectDelayText NOTIFY stateChanged)
    Q_PROPERTY(QString batchDescription READ batchDescription NOTIFY stateChanged)
    Q_PROPERTY(int batchRound READ batchRound NOTIFY stateChanged)
    Q_PROPERTY(int batchSuccessCount READ batchSuccessCount NOTIFY stateChanged)
    Q_PROPERTY(int batchFailureCount READ batchFailureCount NOTIFY stateChanged)
    Q_PROPERTY(QString batchSpeedText READ batchSpeedText NOTIFY stateChanged)
public:
    // The pull-up footer of the file list.
    enum class LoadMoreState { idle, loading, more, noMore, failed };
    enum class RefreshState { idle, refreshing, done };

    static constexpr auto quickTestScan = std::chrono::milliseconds(5000);
    static constexpr auto quickTestSettle = std::chrono::milliseconds(2000);
    static constexpr auto rereadAfterFormat = std::chrono::milliseconds(1000);
    static constexpr auto batchPause = std::chrono::milliseconds(500);
    static constexpr auto reconnectStep = std::chrono::milliseconds(1000);

    explicit JieliRcspTestPageState(QObject *parent = nullptr);
    ~JieliRcspTestPageState() override;

    // ---- fields ----
    DiagLogModel *logs() { return m_logs.get(); }
    QAbstractListModel *devicesModel() { return &m_devices; }
    BleDeviceListModel &devices() { return m_devices; }
    QAbstractListModel *filesModel() { return &m_files; }
    DiagFileListModel &files() { return m_files; }
    JieliRcspService *service() const { return m_service.get(); }

    bool isScanning() const { return m_isScanning; }
    int deviceCount() const { return m_devices.rowCount(); }
    const std::optional<BleDevice> &selectedDevice() const { return m_selectedDevice; }
    bool hasSelectedDevice() const { return m_selectedDevice.has_value(); }
    QString selectedName() const { return m_selectedDevice ? m_selectedDevice->name : QString(); }
    QString selectedId() const { return m_selectedDevice ? m_selectedDevice->id : QString(); }
    int selectedRssi() const { return m_selectedDevice ? m_selectedDevice->rssi : 0; }
    UdiskConnectionState connectionState() const;
    QString connectionStateName() const { return stateName(connectionState()); }
    int connectionStateTone() const;
    bool isLinked() const;
    bool isReady() const;

    bool hasDeviceInfo() const;
    QVariantList identityRows() const;
    QString uuid() const;
    QVariantList infoRows() const;
    int keyLength() const;
    bool secondaryAuthEnabled() const { return m_secondaryAuthEnabled; }
    void setSecondaryAuthEnabled(bool on);
    std::optional<bool> secondaryAuthResult() const { return m_secondaryAuthResult; }
    int secondaryAuthResultValue() const { return m_secondaryAuthResult ? int(*m_secondaryAuthResult) : -1; }
    bool isAuthenticating() const { return m_isAuthenticating; }

    bool hasSelectedStorage() const;
    QString storageName() const;
    QString storageTypeName() const;
    std::optional<qint64> totalSpaceKb() const { return m_totalSpaceKb; }
    std::optional<qint64> freeSpaceKb() const { return m_freeSpaceKb; }
    QString totalSpaceDisplay() const { return spaceDisplay(m_totalSpaceKb); }
    QString freeSpaceDisplay() const { return spaceDisplay(m_freeSpaceKb); }
    QString usedLine() const { return usedLineFor(m_totalSpaceKb, m_freeSpaceKb); }
    bool isLoadingStorageInfo() const { return m_isLoadingStorageInfo; }
    bool isUploading() const { return m_isUploading; }
    int uploadProgress() const { return m_uploadProgress; }
    bool isFormatting() const { return m_isFormatting; }
    bool isLoadingFiles() const { return m_isLoadingFiles; }
    bool isFetchingSizes() const { return m_isFetchingSizes; }
    QString pathLine() const;
    bool canGoBack() const;
    int fileCount() const { return m_files.rowCount(); }
    RefreshState refreshState() const { return m_refreshState; }
    LoadMoreState loadMoreState() const { return m_loadMoreState; }
    bool refreshing() const { return m_refreshState == RefreshState::refreshing; }
    QString refreshText() const;
    QString footerText() const;

    bool batchMode() const { return m_batchMode; }
    void setBatchMode(bool on);
    bool isBatchRunning() const { return m_isBatchRunning; }
    QString batchCountText() const { return m_batchCountText; }
    void setBatchCountText(const QString &text);
    int batchCount() const { return m_batchCount; }
    bool batchUseFormat() const { return m_batchUseFormat; }
    void setBatchUseFormat(bool on);
    bool batchReconnect() const { return m_batchReconnect; }
    void setBatchReconnect(bool on);
    QString reconnectDelayText() const { return m_reconnectDelayText; }
    void setReconnectDelayText(const QString &text);
    int reconnectDelaySeconds() const { return m_reconnectDelaySeconds; }
    QString batchDescription() const;
    int batchRound() const { return m_batchRound; }
    int batchSuccessCount() const { return m_batchSuccessCount; }
    int batchFailureCount() const { return m_batchFailureCount; }
    qint64 batchBytes() const { return m_batchBytes; }
    qint64 batchElapsedMs() const { return m_batchElapsedMs; }
    QString batchSpeedText() const;

    // ---- actions of the view (started without waiting) ----
    Q_INVOKABLE void scanPressed();
    Q_INVOKABLE void connectRow(int row);
    Q_INVOKABLE void disconnectPressed();
    Q_INVOKABLE void quickTestPressed();
    Q_INVOKABLE void clearLogs() { m_logs->clear(); }
    Q_INVOKABLE void authenticatePressed();
    Q_INVOKABLE void copyUuid();
    Q_INVOKABLE void storagePressed();
    Q_INVOKABLE void capacityPressed();
    Q_INVOKABLE void uploadPressed();
    Q_INVOKABLE void formatPressed();
    Q_INVOKABLE void refreshPressed();
    Q_INVOKABLE void loadMorePressed();
    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void backPressed();
    Q_INVOKABLE void deleteRow(int row);
    Q_INVOKABLE void batchPressed();

    // ---- operations ----
    void addLog(const QString &message);
    // While the page's scope lasts: a line is written only then.
    bool alive() const { return !scope()->isEnded(); }
    // The page's share of what the service's link does now (a connect, or the time after a
    // disconnect): it ends with that link or with the page. The reads and changes of the device
    // wait within it, so those of an ended link say nothing and change nothing.
    WorkScopePtr currentLink();
    QCoro::Task<> startScan();
    QCoro::Task<> stopScan();
    QCoro::Task<> connectDevice(BleDevice device);
    QCoro::Task<> disconnectDevice();
    void showMtuAndDleInfo();
    QCoro::Task<> autoFetchAllInfo();
    QCoro::Task<> getStorageDevices();
    QCoro::Task<> getStorageCapacity();
    QCoro::Task<> getTotalSpace();
    QCoro::Task<> getFreeSpace(bool silent = false);
    QCoro::Task<> runQuickTest();
    QCoro::Task<> performSecondaryAuth();
    QCoro::Task<> listFiles();
    QCoro::Task<> loadMoreFiles();
    QCoro::Task<> enterFolder(FileInfo entry);
    QCoro::Task<> goBack();
    QCoro::Task<> fetchFileSizes();
    QCoro::Task<> uploadFile();
    // The start of a file operation: a ready link, a storage (fetched when none is chosen) and a
    // picked file; its path, or nothing after a log line that says why not.
    QCoro::Task<std::optional<QString>> pickFileForStorage(QString notReady, QString prompt, QString cancelled);
    QCoro::Task<> deleteFile(FileInfo entry);
    QCoro::Task<> formatStorage();
    QCoro::Task<> startBatchTest();
    void stopBatchTest();
    // Opened for every failed format; not awaited.
    void showFormatErrorDialog();

    // ---- texts ----
    // "未连接", "扫描中", "连接中", "已连接", "已就绪"
    static QString stateName(UdiskConnectionState state);
    static QStringList mtuLines(int mtu);
    static QStringList deviceInfoLines(const RcspDeviceInfo &info);
    // "0x05D6"
    static QString hex4(qint64 value);
    static QString spaceDisplay(std::optional<qint64> kb);
    // Empty unless both are known; "-" for the share of a total of 0.
    static QString usedLineFor(std::optional<qint64> totalKb, std::optional<qint64> freeKb);
    // KB/s with one decimal; "-" under one millisecond.
    static QString speedText(qint64 bytes, qint64 elapsedMs);
    // The value of a count input: a whole number above 0, else none.
    static std::optional<int> parsePositive(const QString &text);

Q_SIGNALS:
    void stateChanged();

protected:
    void onAttached() override;
    void onLeft() override;

private:
    void changed() { Q_EMIT stateChanged(); }
    // Unsubscribes and hands the service to a short-lived owner that stops and disposes it.
    void releaseService();
    Clock &clock() const;
    void logStorageList(const QList<StorageDevice> &list);
    void logEntries(const QList<FileInfo> &entries);
    // A folder's first page after entering or leaving it: the rows and one line.
    void showFolder(const FileBrowseResult &page);
    void setLoadingFiles(bool on);
    void endRefresh();
    void setLoadMore(LoadMoreState state);
    void clearStorageFields();
    QCoro::Task<bool> runSingleBatchTest();
    void printBatchTestResult();
    // The link the page followed has ended: what it had under way there is over (silently), so
    // its busy flags go.
    void linkEnded();
    // Clears what the page shows of a link (its capacity and files).
    void clearLinkFields();

    std::unique_ptr<DiagLogModel> m_logs;
    std::shared_ptr<JieliRcspService> m_service;
    BleDeviceListModel m_devices;
    DiagFileListModel m_files;
    std::shared_ptr<QObject> m_scanReceiver;
    std::optional<BleDevice> m_selectedDevice;
    bool m_isScanning = false;
    // One scan of the page, until the next one starts (or the page goes): the late end of an
    // earlier scan, or of a stop of it, touches nothing of a newer one.
    WorkScopePtr m_scan;
    WorkScopePtr m_link;
    int m_uploadProgress = 0;
    bool m_isUploading = false;
    bool m_isFormatting = false;
    std::optional<qint64> m_freeSpaceKb;
    std::optional<qint64> m_totalSpaceKb;
    bool m_isLoadingStorageInfo = false;
    bool m_secondaryAuthEnabled = true;
    std::optional<bool> m_secondaryAuthResult;
    bool m_isAuthenticating = false;
    bool m_isFetchingSizes = false;
    bool m_isLoadingFiles = false;
    RefreshState m_refreshState = RefreshState::idle;
    LoadMoreState m_loadMoreState = LoadMoreState::idle;
    bool m_batchMode = false;
    bool m_isBatchRunning = false;
    int m_batchCount = 10;
    QString m_batchCountText = QStringLiteral("10");
    bool m_batchUseFormat = true;
    bool m_batchReconnect = false;
    int m_reconnectDelaySeconds = 10;
    QString m_reconnectDelayText = QStringLiteral("10");
    int m_batchRound = 0;
    int m_batchSuccessCount = 0;
    int m_batchFailureCount = 0;
    qint64 m_batchBytes = 0;
    qint64 m_batchElapsedMs = 0;
    std::optional<QString> m_batchTestFile;
    std::optional<QString> m_batchTestFileName;
};
