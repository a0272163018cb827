#pragma once

#include "features/device/services/jieli_rcsp/ble/ble_command_queue.h"
#include "features/device/services/jieli_rcsp/ble/platform_ble_impl.h"
#include "shared/core/completer.h"
#include "shared/core/work_scope.h"
#include "features/device/services/jieli_rcsp/models/file_info.h"
#include "features/device/services/jieli_rcsp/models/rcsp_device_info.h"
#include "features/device/services/jieli_rcsp/models/rcsp_secrets.h"
#include "features/device/services/jieli_rcsp/models/storage_device.h"
#include "features/device/services/jieli_rcsp/models/transfer_progress.h"
#include "features/device/services/jieli_rcsp/models/udisk_result.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_authenticator.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_command_builder.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_frame_codec.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BleCentral;
class Clock;
class ClockTimer;

// The application's connection to one Tallibox loudspeaker: its own BLE transport, frame codec,
// command builder and command queue; the handshake (mutual authentication, identity, UUID,
// optional secondary authentication); the heartbeat that drops a silent device; storages,
// folder listings, deletion, formatting, clean-up of temporary files and the device-driven file
// upload. Nothing throws out of it: every operation answers a udisk::Result.
//
// Signals stand for the streams of the device pages:
//   connectionStateChanged  every state update, also when the value repeats
//   logMessage              every log line of the service (without the tag); no key material
//   adapterStateChanged     the host adapter's state, repeats dropped
class JieliRcspService : public QObject {
    Q_OBJECT
public:
    // The key material of the mutual authentication; an error means no key is configured.
    using SecretsLoader = std::function<Result<RcspSecrets, QString>()>;
    using ProgressCallback = std::function<void(const TransferProgress &)>;
    using FileSizeProgress = std::function<void(int done, int total)>;

    static constexpr auto authTimeout = std::chrono::milliseconds(10000);
    static constexpr auto heartbeatInterval = std::chrono::milliseconds(1000);
    static constexpr qint64 heartbeatLimitMs = 3000;
    static constexpr auto browseTimeout = std::chrono::milliseconds(15000);
    static constexpr auto refreshAfterWritePause = std::chrono::milliseconds(800);
    static constexpr auto browseRecoveryPause = std::chrono::milliseconds(500);
    static constexpr auto dataRequestTimeout = std::chrono::milliseconds(5000);
    static constexpr int defaultPacketSize = 265;
    // An upload reads, checks and hashes its file this much per turn of the event loop.
    static constexpr qint64 fileReadSlice = 256 * 1024;
    static inline const QString productKeyword = QStringLiteral("Tallibox");

    // `exchanges`: the record of every authentication exchange open under the same key, shared by
    // the connections that the application makes (see RcspExchangeRecord); none: this connection's own.
    JieliRcspService(BleCentral &central, Clock &clock, SecretsLoader secrets = &RcspSecrets::load,
                     QObject *parent = nullptr, RcspExchangeRecordPtr exchanges = {});
    ~JieliRcspService() override;

    // ---- connection ----

    PlatformBleImpl &bleManager() { return *m_ble; }
    UdiskConnectionState state() const { return m_state; }
    UdiskConnectionState connectionState() const { return m_state; }
    const std::optional<RcspDeviceInfo> &deviceInfo() const { return m_deviceInfo; }
    int mtuSize() const { return m_ble->mtuSize(); }

    // Devices whose advertised name contains "Tallibox", each once; scanning lasts while the
    // stream is held or until stopScan.
    BleScanStreamPtr startScan();
    QCoro::Task<> stopScan();
    QCoro::Task<BlePermissionStatus> ensureScanPermissions();
    QCoro::Task<BleAdapterState> getAdapterState();

    // Links, authenticates and reads the identity. A device that does not prove the shared key
    // (or no key configured), and a requested secondary authentication that fails, make it fail.
    // The link is this connect's from the call on (see link()).
    QCoro::Task<udisk::Result<Unit>> connect(BleDevice device, bool secondaryAuth = false);
    // A connect is under way: from its call until it is ready or has failed, or a connect or
    // disconnect took the link from it.
    bool isConnecting() const;
    // Ends the link's work at once; completes when the transport has let go and the service is
    // clean, or as soon as a connect takes the link over.
    QCoro::Task<> disconnect();
    // What the link does now: one connect, from its call until the next connect or disconnect
    // (a connect that fails lets go of its link within it), or one disconnect, until the next
    // connect or disconnect. Everything of a connect (the
    // handshake, commands, listings, uploads, formats, the heartbeat) runs within its scope, and
    // so does a disconnect's clean-up after the platform confirms: a connect made meanwhile ends
    // it, so that clean-up never touches the new link. Callers await a link's operations within
    // it to hear nothing of an ended link.
    const WorkScopePtr &link() const { return m_link; }
    // Disconnects and goes quiet for good.
    QCoro::Task<> dispose();

    QCoro::Task<udisk::Result<QString>> getDeviceUUID();
    QCoro::Task<udisk::Result<bool>> authenticateDevice();

    // ---- storage ----

    QCoro::Task<udisk::Result<QList<StorageDevice>>> getStorageDevices();
    QList<StorageDevice> storageDevices() const { return m_storages; }
    const std::optional<StorageDevice> &selectedStorage() const { return m_selectedStorage; }
    // KB.
    QCoro::Task<udisk::Result<qint64>> getFreeSpace();
    QCoro::Task<udisk::Result<qint64>> getTotalSpace();
    // Cluster -> size in bytes, for the file entries; a file whose size cannot be read is left out.
    QCoro::Task<udisk::Result<QMap<quint32, qint64>>> getFileSizes(QList<FileInfo> files, FileSizeProgress progress);

    // One page of a folder (1-based offset). No path: the current folder.
    QCoro::Task<udisk::Result<FileBrowseResult>> listFiles(std::optional<QList<quint32>> path = std::nullopt,
                                                           int offset = 1, int count = 10);
    QList<FileInfo> currentFiles() const { return m_fileCache; }
    QList<quint32> currentPath() const { return m_path; }
    bool isFileListEnd() const { return m_isFileListEnd; }
    // None when the folder's end was already reached.
    QCoro::Task<std::optional<udisk::Result<FileBrowseResult>>> loadMore();
    QCoro::Task<udisk::Result<FileBrowseResult>> enterFolder(FileInfo folder);
    QCoro::Task<udisk::Result<FileBrowseResult>> goBack();
    QCoro::Task<udisk::Result<Unit>> deleteFile(FileInfo file);
    QCoro::Task<udisk::Result<Unit>> formatStorage();
    // Deletes the client's own leftovers of broken uploads in the current folder; gives the count.
    QCoro::Task<int> cleanTempFiles();

    // ---- upload ----

    QCoro::Task<udisk::Result<Unit>> uploadFile(QString filePath, ProgressCallback progress, QString remoteName);
    bool isFileTransferring() const;
    QCoro::Task<> cancelFileTransfer();

Q_SIGNALS:
    void connectionStateChanged(UdiskConnectionState state);
    void logMessage(const QString &message);
    void adapterStateChanged(BleAdapterState state);

private:
    struct TransferOutcome {
        bool success = false;
        std::optional<QString> error; // a failure description (watchdog)
    };
    class FileSystemTurn;

    void log(const QString &message);
    void setState(UdiskConnectionState state);
    bool isReady() const { return m_state == UdiskConnectionState::ready; }
    static QString hex(const QByteArray &bytes);
    static QString upperHex(const QByteArray &bytes);
    static QString boolText(bool value);

    // connection
    // Ends what the link was doing and gives it to `name`.
    WorkScopePtr takeLink(const QString &name);
    // The steps of a disconnect, within `link`: everything waiting on the link ends now, the
    // transport lets go, and the service is cleaned up once it has, while `link` lasts.
    QCoro::Task<> tearDown(WorkScopePtr link);
    QCoro::Task<std::optional<QString>> runHandshake(bool secondaryAuth, WorkScopePtr link);
    QCoro::Task<bool> authenticate(RcspSecrets secrets);
    QCoro::Task<udisk::Result<bool>> runSecondaryAuthentication();
    void onDataReceived(const QByteArray &bytes);
    void dispatchNotification(const RcspFrame &frame);
    void startHeartbeat();
    void stopHeartbeat();
    // One heartbeat tick: drops a device that has sent nothing for more than 3 s (outside an upload).
    void checkHeartbeat();
    void cleanup();

    // storage
    QCoro::Task<std::shared_ptr<FileSystemTurn>> fileSystemTurn(QString name);
    QCoro::Task<udisk::Result<FileBrowseResult>> listFilesInternal(std::optional<QList<quint32>> path, int offset,
                                                                   int count, bool recoverOnFailure);
    QCoro::Task<udisk::Result<Unit>> deleteFileInternal(FileInfo file);
    QCoro::Task<> waitForFileSystemReadyAfterWrite(QString operation);
    QCoro::Task<> recoverFileBrowseState();
    // True for the names uploads give their files while they run: 8 lower-case hex digits + ".tmp".
    static bool isTempFileName(const QString &name);
    QCoro::Task<udisk::Result<qint64>> readCapacity(bool free);
    void resetBrowseState();
    // Marks the running listing's StartFileBrowse reply as it arrives (see m_startReplyReceived).
    void noteBrowseReply(const RcspFrame &reply);
    void onBrowseData(const RcspFrame &frame);
    void onStopFileBrowse(const RcspFrame &frame);
    void onStorageUpdate(const RcspFrame &frame);

    // upload
    QCoro::Task<udisk::Result<Unit>> uploadFileInternal(QString filePath, ProgressCallback progress,
                                                        QString remoteName);
    QCoro::Task<udisk::Result<Unit>> runTransfer(QByteArray data, quint16 crc, QString tempName, qint64 startMs);
    void onTransferOpRequest(const RcspFrame &frame);
    QCoro::Task<> sendFileDataChunk(quint32 offset, int bufferSize);
    QCoro::Task<> onGetNameRequest(RcspFrame frame);
    QCoro::Task<> onStopTransfer(RcspFrame frame);
    void onDeviceCancel();
    void startWatchdog();
    void stopWatchdog();
    void armWatchdogTimer(std::chrono::milliseconds in);
    void onWatchdogTimer();
    void resetFileTransferState(bool completeAsFailure = false);

    Clock &m_clock;
    SecretsLoader m_loadSecrets;
    PlatformBleImpl *m_ble;
    RcspFrameCodec m_codec;
    RcspCommandBuilder m_builder{m_codec};
    BleCommandQueue *m_queue;

    UdiskConnectionState m_state = UdiskConnectionState::disconnected;
    bool m_disposed = false;
    WorkScopePtr m_link = WorkScope::create(QStringLiteral("link"));
    // The link of the connect under way, until it has finished.
    std::weak_ptr<WorkScope> m_connecting;
    std::optional<RcspSecrets> m_secrets;
    RcspExchangeRecordPtr m_exchanges;
    QPointer<RcspAuthenticator> m_authenticator;
    std::shared_ptr<Completer<bool>> m_authWaiter;
    std::optional<RcspDeviceInfo> m_deviceInfo;
    QMetaObject::Connection m_dataSubscription;
    QPointer<ClockTimer> m_heartbeatTimer;
    std::optional<qint64> m_lastFrameMs;

    // storage and browsing
    QList<StorageDevice> m_storages;
    std::optional<StorageDevice> m_selectedStorage;
    QList<quint32> m_path{0};
    QList<FileInfo> m_fileCache;
    QByteArray m_browseBuffer;
    // Completed with the page, or with none when the listing is dropped (a disconnect, a newer listing).
    std::shared_ptr<Completer<std::optional<FileBrowseResult>>> m_browseWaiter;
    bool m_browsing = false;
    // Set as the listing's StartFileBrowse reply (of sequence number m_browseSn) arrives, before
    // the frames after it in the same read: the device sends its entries right behind the reply.
    bool m_startReplyReceived = false;
    std::optional<int> m_browseSn;
    int m_browseOffset = 1;
    bool m_isFileListEnd = false;
    int m_browseRequestCounter = 0;
    std::shared_ptr<Completer<Unit>> m_fileSystemTail;

    // upload
    std::shared_ptr<Completer<TransferOutcome>> m_transferWaiter;
    std::optional<QByteArray> m_transferFileData;
    std::optional<QString> m_remoteName;
    int m_renameCounter = 0;
    int m_packetSize = defaultPacketSize;
    bool m_sending = false;
    qint64 m_lastRequestedOffset = -1;
    bool m_cancelling = false;
    ProgressCallback m_progress;
    // The watchdog: its deadline while it runs, and the one timer that checks it.
    std::optional<qint64> m_watchdogDeadlineMs;
    QPointer<ClockTimer> m_dataRequestTimer;
    // The running upload, within its link; every upload state reset ends it, and a chunk of an
    // ended upload stops at its next packet.
    WorkScopePtr m_upload = WorkScope::create(QStringLiteral("upload"));
};
