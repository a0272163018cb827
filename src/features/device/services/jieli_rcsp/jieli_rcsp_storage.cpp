// Storages, capacity, folder listings, deletion, formatting and the clean-up of temporary files.

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"

#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "shared/services/clock.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace {

// Formats a cluster path for log lines as a bracketed, comma-separated list: the path {2, 15, 40}
// becomes "[2, 15, 40]", and an empty path (the root) becomes "[]".
QString pathText(const QList<quint32> &path)
{
    QStringList parts;
    for (quint32 cluster : path)
        parts.append(QString::number(cluster));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Lowercase hex with no prefix, so 255 gives "ff"; callers put "0x" in front themselves.
QString hexHandle(quint32 handle)
{
    return QString::number(handle, 16);
}

// Used when the service object was destroyed while an operation waited for its file-system turn;
// nothing on the service may be touched after that.
template<typename T>
udisk::Result<T> serviceGone()
{
    return udisk::Err<T>(UdiskErrorType::operationFailed, QStringLiteral("连接服务已释放"));
}

// The link the operation began on has ended (a disconnect, or a newer connect): what it found
// belongs to nobody now.
template<typename T>
udisk::Result<T> linkEnded()
{
    return udisk::Err<T>(UdiskErrorType::notConnected, QStringLiteral("连接已断开"));
}

// Returned by every storage operation that needs a selected storage handle when none has been
// chosen, either because no storage was ever read or because none was online.
template<typename T>
udisk::Result<T> noStorage()
{
    return udisk::Err<T>(UdiskErrorType::noStorageSelected, QStringLiteral("未选择存储设备"));
}
} // namespace

// Holds the file-system chain for one operation; letting it go lets the next one start.
class JieliRcspService::FileSystemTurn {
public:
    // Built by fileSystemTurn before it waits, so a turn exists even for an operation that is
    // still queued.
    FileSystemTurn(JieliRcspService *service, QString name, std::shared_ptr<Completer<Unit>> done)
        : m_service(service), m_name(std::move(name)), m_done(std::move(done))
    {
    }
    // Completing m_done releases the next operation waiting in fileSystemTurn; this runs when the
    // last shared_ptr to the turn goes, normally at the end of the operation's coroutine. The
    // service may already be destroyed by then, hence the guarded log.
    ~FileSystemTurn()
    {
        if (m_service)
            m_service->log(QStringLiteral("文件系统操作结束: ") + m_name);
        m_done->complete(Unit{});
    }

private:
    // Becomes null if the service is destroyed, so the destructor can still complete m_done
    // without touching a dead object.
    QPointer<JieliRcspService> m_service;
    QString m_name;
    // The same completer that fileSystemTurn stored as the service's tail; the next turn waits on
    // it.
    std::shared_ptr<Completer<Unit>> m_done;
};

// Accepts exactly eight lowercase hex digits followed by ".tmp": "0a1b2c3d.tmp" matches, while
// "0A1B2C3D.tmp", "abc.tmp" and "0a1b2c3d.tmp.bak" do not. uploadFileInternal builds its temporary
// names in this form from an MD5 digest.
bool JieliRcspService::isTempFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{8}\\.tmp$"));
    return pattern.match(name).hasMatch();
}

// Serialises file-system operations first come, first served: the tail is swapped for this
// caller's completer before waiting, so a caller arriving meanwhile queues behind this one.
// previous->wait() dereferences the tail, so it must already hold a completer before the first
// call.
QCoro::Task<std::shared_ptr<JieliRcspService::FileSystemTurn>> JieliRcspService::fileSystemTurn(QString name)
{
    const QPointer<JieliRcspService> self(this);
    const auto previous = m_fileSystemTail;
    const auto mine = Completer<Unit>::create();
    m_fileSystemTail = mine;
    // Made before the wait, so if this coroutine is destroyed while queued, the turn's destructor
    // still completes `mine` and the queue behind it does not stall.
    auto turn = std::make_shared<FileSystemTurn>(this, name, mine);
    co_await previous->wait();
    if (self)
        log(QStringLiteral("文件系统操作开始: ") + name);
    co_return turn;
}

// After a device write, pauses and then re-reads the storages. Only a successful re-read drops the
// listing cache and restarts paging at offset 1; a failure is just logged, so the write that
// called this still counts as done. A link ending during either wait returns quietly.
QCoro::Task<> JieliRcspService::waitForFileSystemReadyAfterWrite(QString operation)
{
    const WorkScopePtr link = m_link;
    log(operation + QStringLiteral(" 写操作完成，等待设备文件系统刷新"));
    QCoro::Task<> pause = m_clock.sleep(refreshAfterWritePause);
    // within yields nothing once the link has ended, so the storage read below never goes to a
    // later connection.
    if (!co_await within(link, std::move(pause)))
        co_return;
    QCoro::Task<udisk::Result<QList<StorageDevice>>> reading = getStorageDevices();
    const std::optional<udisk::Result<QList<StorageDevice>>> answer = co_await within(link, std::move(reading));
    if (!answer)
        co_return;
    const udisk::Result<QList<StorageDevice>> &refreshed = *answer;
    if (refreshed.isOk()) {
        // Cached entries may describe files the write just changed, so the next listing must start
        // from its first page.
        m_fileCache.clear();
        m_isFileListEnd = false;
        m_browseOffset = 1;
        log(operation + QStringLiteral(" 后已刷新存储设备状态"));
    } else {
        log(operation + QStringLiteral(" 后刷新存储设备失败: ") + refreshed.error().message());
    }
}

// ---- storages and capacity ----

QCoro::Task<udisk::Result<QList<StorageDevice>>> JieliRcspService::getStorageDevices()
{
    using R = QList<StorageDevice>;
    // Re-reads the storages and always clears the selection, then selects the first online storage
    // in reply order. If none is online, the selection stays empty and later listings, deletes and
    // uploads fail with noStorage.
    if (!isReady())
        co_return udisk::Err<R>(udisk::notReady());
    const WorkScopePtr link = m_link;
    const QByteArray frame = m_builder.buildGetSysInfo();
    QCoro::Task<std::optional<RcspFrame>> asking = m_queue->send(frame, RcspOpCode::GetSysInfo);
    // The outer optional is empty when the link ended; the inner one is empty when the queue got
    // no reply, which is reported as a timeout.
    const std::optional<std::optional<RcspFrame>> answer = co_await within(link, std::move(asking));
    if (!answer)
        co_return linkEnded<R>();
    const std::optional<RcspFrame> &reply = *answer;
    if (!reply)
        co_return udisk::Err<R>(UdiskErrorType::timeout, QStringLiteral("获取存储设备超时"));
    log(QStringLiteral("GetSysInfo 响应数据 [%1字节]: %2").arg(reply->data.size()).arg(hex(reply->data)));
    m_storages = RcspParser::parseStorageDevices(*reply);
    m_selectedStorage.reset();
    // The first online storage wins: for a reply of [sd offline, udisk online, flash online],
    // udisk is selected.
    for (const StorageDevice &storage : std::as_const(m_storages)) {
        log(QStringLiteral("存储设备: %1, index=%2, handle=0x%3, online=%4")
                .arg(storage.name)
                .arg(storage.index)
                .arg(hexHandle(storage.handle), boolText(storage.online)));
        if (!m_selectedStorage && storage.online)
            m_selectedStorage = storage;
    }
    QString line = QStringLiteral("获取到 %1 个存储设备").arg(m_storages.size());
    if (m_selectedStorage)
        line += QStringLiteral(", 已选择: %1 (handle=0x%2)").arg(m_selectedStorage->name, hexHandle(m_selectedStorage->handle));
    log(line);
    co_return udisk::Ok(m_storages);
}

// A device notification may replace the list, but an empty parse is ignored so a bad frame does
// not wipe the known storages. An existing selection is kept as it is; only when nothing is
// selected is the first online storage picked.
void JieliRcspService::onStorageUpdate(const RcspFrame &frame)
{
    log(QStringLiteral("收到 SysInfoAutoUpdate 通知"));
    const QList<StorageDevice> storages = RcspParser::parseStorageDevices(frame);
    if (storages.isEmpty())
        return;
    m_storages = storages;
    log(QStringLiteral("存储设备列表已更新: %1 个设备").arg(storages.size()));
    if (m_selectedStorage)
        return;
    for (const StorageDevice &storage : storages) {
        if (storage.online) {
            m_selectedStorage = storage;
            log(QStringLiteral("已自动选择存储设备: ") + storage.toString());
            break;
        }
    }
}

// Both capacity queries share readCapacity and differ only in the command sent and the parser
// used.
QCoro::Task<udisk::Result<qint64>> JieliRcspService::getFreeSpace()
{
    return readCapacity(true);
}

QCoro::Task<udisk::Result<qint64>> JieliRcspService::getTotalSpace()
{
    return readCapacity(false);
}

// Returns the parsed figure unchanged, which the log line labels as KB. A link that ends gives
// linkEnded; a command with no value gives operationFailed with the queue's error text or a
// fallback; an unparsable value also gives operationFailed.
QCoro::Task<udisk::Result<qint64>> JieliRcspService::readCapacity(bool free)
{
    if (!isReady())
        co_return udisk::Err<qint64>(udisk::notReady());
    const WorkScopePtr link = m_link;
    const QString failedText = free ? QStringLiteral("获取剩余空间异常: ") : QStringLiteral("获取总容量异常: ");
    const QByteArray frame = free ? m_builder.buildGetFreeSpace() : m_builder.buildGetTotalSpace();
    QCoro::Task<CommandResult> asking = m_queue->sendWithResult(frame, RcspOpCode::CustomCommand);
    const std::optional<CommandResult> answer = co_await within(link, std::move(asking));
    if (!answer)
        co_return linkEnded<qint64>();
    const CommandResult &reply = *answer;
    // A CommandResult without a value may still carry no error, for instance when nothing
    // answered, hence the fallback text.
    if (!reply.value) {
        const QString why = reply.error ? reply.error->message : QStringLiteral("无响应");
        co_return udisk::Err<qint64>(UdiskErrorType::operationFailed, failedText + why);
    }
    const std::optional<qint64> kb = free ? RcspParser::parseFreeSpace(*reply.value)
                                          : RcspParser::parseTotalSpace(*reply.value);
    if (!kb)
        co_return udisk::Err<qint64>(UdiskErrorType::operationFailed,
                                     free ? QStringLiteral("获取剩余空间失败") : QStringLiteral("获取总容量失败"));
    log((free ? QStringLiteral("剩余空间: ") : QStringLiteral("总容量: ")) + QString::number(*kb) + QStringLiteral(" KB"));
    co_return udisk::Ok(*kb);
}

// Asks the device for each file's size one command at a time and skips directories. A failed or
// unparsable reply is logged and skipped, so the map can hold fewer entries than files; it is
// keyed by cluster. A list with no files returns an empty map without sending anything.
QCoro::Task<udisk::Result<QMap<quint32, qint64>>> JieliRcspService::getFileSizes(QList<FileInfo> files,
                                                                                 FileSizeProgress progress)
{
    using R = QMap<quint32, qint64>;
    if (!isReady())
        co_return udisk::Err<R>(udisk::notReady());
    if (!m_selectedStorage)
        co_return noStorage<R>();
    const WorkScopePtr link = m_link;
    QList<FileInfo> onlyFiles;
    for (const FileInfo &file : std::as_const(files)) {
        if (file.isFile)
            onlyFiles.append(file);
    }
    R sizes;
    if (onlyFiles.isEmpty())
        co_return udisk::Ok(sizes);
    // The handle is captured once, so every request in the batch targets the same storage even if
    // the selection changes during the awaits.
    const quint32 handle = m_selectedStorage->handle;
    log(QStringLiteral("批量获取文件大小: %1 个文件").arg(onlyFiles.size()));
    log(QStringLiteral("  deviceHandle: 0x") + QString::number(handle, 16).toUpper());
    // progress receives a 1-based index before each request: three files report (1,3), (2,3),
    // (3,3).
    for (int i = 0; i < onlyFiles.size(); ++i) {
        const FileInfo &file = onlyFiles.at(i);
        if (progress)
            progress(i + 1, int(onlyFiles.size()));
        const QByteArray frame = m_builder.buildGetFileSize(file.cluster, handle);
        QCoro::Task<CommandResult> asking = m_queue->sendWithResult(frame, RcspOpCode::CustomCommand);
        const std::optional<CommandResult> answer = co_await within(link, std::move(asking));
        // A link that ends mid-batch discards the sizes gathered so far.
        if (!answer)
            co_return linkEnded<R>();
        const CommandResult &reply = *answer;
        if (!reply.value) {
            const QString why = reply.error ? reply.error->message : QStringLiteral("无响应");
            log(QStringLiteral("获取文件大小失败: %1, error: %2").arg(file.name, why));
            continue;
        }
        const std::optional<qint64> size = RcspParser::parseFileSize(*reply.value);
        if (!size)
            continue;
        sizes.insert(file.cluster, *size);
        log(QStringLiteral("文件大小: %1 = %2 字节").arg(file.name).arg(*size));
    }
    log(QStringLiteral("批量获取文件大小完成: %1/%2").arg(sizes.size()).arg(onlyFiles.size()));
    co_return udisk::Ok(sizes);
}

// ---- listings ----

QCoro::Task<udisk::Result<FileBrowseResult>> JieliRcspService::listFiles(std::optional<QList<quint32>> path,
                                                                          int offset, int count)
{
    // The public entry takes a file-system turn; both the service and the link are re-checked
    // afterwards because either can vanish while the call is queued.
    const QPointer<JieliRcspService> self(this);
    const WorkScopePtr link = m_link;
    const auto turn = co_await fileSystemTurn(QStringLiteral("listFiles"));
    if (!self)
        co_return serviceGone<FileBrowseResult>();
    if (link->isEnded())
        co_return linkEnded<FileBrowseResult>();
    // recoverOnFailure is true here, allowing one recovery and retry when the device refuses the
    // browse.
    co_return co_await listFilesInternal(path, offset, count, true);
}

// A listing spans several handlers. StartFileBrowse is sent and its sn recorded; noteBrowseReply
// marks the matching success reply; onBrowseData appends data frames to m_browseBuffer;
// onStopFileBrowse parses the buffer and completes m_browseWaiter with the page. This coroutine
// waits on that waiter for up to browseTimeout.
QCoro::Task<udisk::Result<FileBrowseResult>>
JieliRcspService::listFilesInternal(std::optional<QList<quint32>> requestedPath, int offset, int count,
                                    bool recoverOnFailure)
{
    using R = FileBrowseResult;
    if (!isReady())
        co_return udisk::Err<R>(udisk::notReady());
    if (!m_selectedStorage)
        co_return noStorage<R>();
    // A disconnect ends the listing at once; what it finds afterwards belongs to no listing of its.
    const WorkScopePtr link = m_link;
    // An absent path means the folder currently shown.
    const QList<quint32> path = requestedPath.value_or(m_path);
    // Each call gets a new id, so a listing that was overtaken can tell its result is stale.
    const int requestId = ++m_browseRequestCounter;
    log(QStringLiteral("获取文件列表: path=%1, offset=%2, count=%3, requestId=%4")
            .arg(pathText(path))
            .arg(offset)
            .arg(count)
            .arg(requestId));
    // Resetting completes the earlier listing's waiter with nothing, and that listing then returns
    // "request cancelled".
    if (m_browsing) {
        log(QStringLiteral("取消之前的文件列表请求，开始新请求"));
        resetBrowseState();
    }
    // m_path itself only changes once a page actually arrives, so a failed listing leaves the
    // current folder as it was.
    if (path != m_path) {
        m_fileCache.clear();
        m_isFileListEnd = false;
    }
    m_browseOffset = offset;
    m_browseBuffer.clear();
    m_browsing = true;
    m_startReplyReceived = false;
    const auto waiter = Completer<std::optional<FileBrowseResult>>::create();
    m_browseWaiter = waiter;

    const quint32 handle = m_selectedStorage->handle;
    log(QStringLiteral("StartFileBrowse 参数: deviceHandle=0x%1, path=%2, offset=%3, count=%4")
            .arg(hexHandle(handle), pathText(path))
            .arg(offset)
            .arg(count));
    const QByteArray frame = m_builder.buildStartFileBrowse(count, handle, offset, path);
    // noteBrowseReply only accepts a start reply with this sn, so a late reply to an older start
    // cannot open this browse.
    m_browseSn = BleCommandQueue::snOf(frame);
    QCoro::Task<std::optional<RcspFrame>> starting = m_queue->send(frame, RcspOpCode::StartFileBrowse);
    const std::optional<std::optional<RcspFrame>> answer = co_await within(link, std::move(starting));
    if (!answer)
        co_return linkEnded<R>();
    const std::optional<RcspFrame> &reply = *answer;
    if (!reply || reply->status != 0) {
        log(QStringLiteral("StartFileBrowse 失败: status=%1, data=%2")
                .arg(reply ? QString::number(reply->status) : QStringLiteral("null"),
                     reply ? hex(reply->data) : QStringLiteral("null")));
        // Only tears down the state if it is still this listing's; a newer listing that took over
        // keeps its own.
        if (m_browseWaiter == waiter)
            resetBrowseState();
        // Status 1 triggers one recovery and then a retry with recovery disabled, so a device that
        // keeps refusing gets at most two attempts.
        if (recoverOnFailure && reply && reply->status == 1) {
            QCoro::Task<> recovering = recoverFileBrowseState();
            if (!co_await within(link, std::move(recovering)))
                co_return linkEnded<R>();
            co_return co_await listFilesInternal(path, offset, count, false);
        }
        co_return udisk::Err<R>(UdiskErrorType::operationFailed, QStringLiteral("StartFileBrowse 命令失败"));
    }
    if (m_browseWaiter == waiter)
        log(QStringLiteral("StartFileBrowse 响应成功，开始接收文件数据"));

    // Three outcomes: nothing (the link ended), an empty outer value (browseTimeout passed), or an
    // empty inner value (resetBrowseState ended the wait).
    QCoro::Task<std::optional<std::optional<FileBrowseResult>>> receiving = waiter->wait(m_clock, browseTimeout);
    const auto received = co_await within(link, std::move(receiving));
    if (!received)
        co_return linkEnded<R>();
    const std::optional<std::optional<FileBrowseResult>> &ended = *received;
    if (!ended) {
        log(QStringLiteral("获取文件列表超时 (requestId=%1)").arg(requestId));
        // Resets only when no newer listing has started; otherwise the reset would cancel that
        // one.
        if (m_browseRequestCounter == requestId)
            resetBrowseState();
        log(QStringLiteral("获取文件列表超时: 等待设备文件列表超过 %1 秒 (requestId=%2)")
                .arg(browseTimeout.count() / 1000)
                .arg(requestId));
        co_return udisk::Err<R>(UdiskErrorType::timeout, QStringLiteral("获取文件列表超时"));
    }
    // Dropped without a page: a newer listing took the browse over.
    const std::optional<FileBrowseResult> &page = *ended;
    if (!page || m_browseRequestCounter != requestId) {
        log(QStringLiteral("忽略旧请求的响应 (requestId=%1, current=%2)").arg(requestId).arg(m_browseRequestCounter));
        co_return udisk::Err<R>(UdiskErrorType::operationFailed, QStringLiteral("请求已被取消"));
    }

    // The first page (offset 1) restarts the cache; later pages add only entries the cache does
    // not already hold. `kept` only feeds the log line: the caller receives the page as the device
    // sent it.
    m_path = path;
    QList<FileInfo> kept;
    if (offset == 1)
        m_fileCache.clear();
    for (const FileInfo &file : page->files) {
        if (!m_fileCache.contains(file)) {
            m_fileCache.append(file);
            kept.append(file);
        }
    }
    if (kept.size() != page->files.size())
        log(QStringLiteral("去重: 原 %1 个，去重后 %2 个").arg(page->files.size()).arg(kept.size()));
    m_isFileListEnd = page->isEnd;
    log(QStringLiteral("获取到 %1 个文件/文件夹, isEnd=%2").arg(page->files.size()).arg(boolText(page->isEnd)));
    co_return udisk::Ok(*page);
}

// A data frame's first byte must be the StartFileBrowse opcode; the rest is listing payload, so a
// 5-byte frame adds 4 bytes to the buffer.
void JieliRcspService::onBrowseData(const RcspFrame &frame)
{
    if (frame.data.isEmpty() || quint8(frame.data.at(0)) != RcspOpCode::StartFileBrowse)
        return;
    // Data that arrives before the matching start reply was seen belongs to no current listing and
    // is dropped.
    if (!m_browsing || !m_startReplyReceived) {
        log(QStringLiteral("收到文件数据但未在读取状态或未收到StartFileBrowse响应，忽略"));
        return;
    }
    m_browseBuffer.append(frame.data.constData() + 1, frame.data.size() - 1);
    log(QStringLiteral("收到文件数据: %1 bytes").arg(frame.data.size() - 1));
}

// Ends a listing: reason 1 means the folder has no more entries, and a stop with no data counts as
// reason 0. The buffer collected since the start reply is parsed in a single pass.
void JieliRcspService::onStopFileBrowse(const RcspFrame &frame)
{
    if (!m_browsing || !m_startReplyReceived) {
        log(QStringLiteral("StopFileBrowse: 忽略 (未在读取状态或未收到StartFileBrowse响应)"));
        m_browseBuffer.clear();
        return;
    }
    const int reason = frame.data.isEmpty() ? 0 : quint8(frame.data.at(0));
    const bool isEnd = reason == 1;
    log(QStringLiteral("StopFileBrowse: reason=%1, isEnd=%2, 缓冲区=%3 bytes")
            .arg(reason)
            .arg(boolText(isEnd))
            .arg(m_browseBuffer.size()));
    QList<FileInfo> files;
    if (!m_browseBuffer.isEmpty()) {
        files = FileInfo::parseAll(m_browseBuffer);
        log(QStringLiteral("解析到 %1 个文件/文件夹").arg(files.size()));
        QStringList texts;
        for (const FileInfo &file : std::as_const(files))
            texts.append(file.toString());
        log(QStringLiteral("解析到文件 ") + texts.join(QStringLiteral(", ")));
    }
    // The waiter is taken first, so resetBrowseState below finds none and does not complete it as
    // cancelled; the page is delivered instead.
    const auto waiter = std::exchange(m_browseWaiter, nullptr);
    const int offset = m_browseOffset;
    resetBrowseState();
    if (waiter)
        waiter->complete(FileBrowseResult{files, isEnd, offset});
}

// Called for replies to queued commands; it opens the browse only for a successful reply to the
// recorded StartFileBrowse sn while a listing is running.
void JieliRcspService::noteBrowseReply(const RcspFrame &reply)
{
    if (m_browsing && reply.opCode == RcspOpCode::StartFileBrowse && reply.status == 0 && m_browseSn == reply.sn)
        m_startReplyReceived = true;
}

// Clears all browse state. Any waiting listing is completed with nothing, which it reports as
// cancelled.
void JieliRcspService::resetBrowseState()
{
    m_browsing = false;
    m_startReplyReceived = false;
    m_browseSn.reset();
    m_browseBuffer.clear();
    // Its listing ends now rather than at its time limit.
    if (const auto waiter = std::exchange(m_browseWaiter, nullptr))
        waiter->complete(std::nullopt);
}

// Used after the device refuses a browse with status 1. It clears the browse, fails any upload,
// tells the device to cancel a large file transfer, pauses, then re-reads the storages. The
// re-read's result is ignored, but it still resets the selection as getStorageDevices always does.
QCoro::Task<> JieliRcspService::recoverFileBrowseState()
{
    const WorkScopePtr link = m_link;
    log(QStringLiteral("文件浏览被设备拒绝，尝试恢复文件系统状态"));
    resetBrowseState();
    resetFileTransferState(true);
    const QByteArray cancel = m_builder.buildCancelLargeFileTransfer();
    // The cancel expects no reply; only a send error is logged, and recovery carries on
    // regardless.
    QCoro::Task<CommandResult> cancelling = m_queue->sendNoResponse(cancel);
    const std::optional<CommandResult> sent = co_await within(link, std::move(cancelling));
    if (!sent)
        co_return;
    if (sent->error)
        log(QStringLiteral("发送取消传输命令失败: ") + sent->error->message);
    QCoro::Task<> pause = m_clock.sleep(browseRecoveryPause);
    if (!co_await within(link, std::move(pause)))
        co_return;
    QCoro::Task<udisk::Result<QList<StorageDevice>>> reading = getStorageDevices();
    co_await within(link, std::move(reading));
}

// Offsets are 1-based, so with 20 entries cached the next page starts at 21 and asks for 20.
// Returns nothing once the last page was seen. It goes through listFiles, so it waits for its
// file-system turn.
QCoro::Task<std::optional<udisk::Result<FileBrowseResult>>> JieliRcspService::loadMore()
{
    if (m_isFileListEnd) {
        log(QStringLiteral("已加载完所有文件"));
        co_return std::nullopt;
    }
    const QList<quint32> path = m_path;
    co_return co_await listFiles(path, int(m_fileCache.size()) + 1, 20);
}

// Files are refused. The folder's cluster is appended to the current path and its first 10 entries
// are listed.
QCoro::Task<udisk::Result<FileBrowseResult>> JieliRcspService::enterFolder(FileInfo folder)
{
    if (folder.isFile)
        co_return udisk::Err<FileBrowseResult>(UdiskErrorType::invalidOperation, QStringLiteral("不能进入文件"));
    QList<quint32> path = m_path;
    path.append(folder.cluster);
    co_return co_await listFiles(path, 1, 10);
}

// A path of zero or one cluster counts as the root: the cached entries come back without asking
// the device. Otherwise the last cluster is dropped, so [5, 9] lists [5] from offset 1.
QCoro::Task<udisk::Result<FileBrowseResult>> JieliRcspService::goBack()
{
    if (m_path.size() <= 1) {
        log(QStringLiteral("已在根目录"));
        co_return udisk::Ok(FileBrowseResult{m_fileCache, m_isFileListEnd, 1});
    }
    const QList<quint32> parent = m_path.first(m_path.size() - 1);
    co_return co_await listFiles(parent, 1, 10);
}

// ---- writes ----

QCoro::Task<udisk::Result<Unit>> JieliRcspService::deleteFile(FileInfo file)
{
    // Same queuing pattern as listFiles: take the turn, then re-check the service and the link.
    const QPointer<JieliRcspService> self(this);
    const WorkScopePtr link = m_link;
    const auto turn = co_await fileSystemTurn(QStringLiteral("deleteFile"));
    if (!self)
        co_return serviceGone<Unit>();
    if (link->isEnded())
        co_return linkEnded<Unit>();
    co_return co_await deleteFileInternal(file);
}

// Runs without taking a turn, for callers that already hold one, such as cleanTempFiles. The
// prepare command's reply is not inspected; only a link that ends stops the delete there.
QCoro::Task<udisk::Result<Unit>> JieliRcspService::deleteFileInternal(FileInfo file)
{
    if (!isReady())
        co_return udisk::Err<Unit>(udisk::notReady());
    if (!m_selectedStorage)
        co_return noStorage<Unit>();
    const WorkScopePtr link = m_link;
    const quint32 handle = m_selectedStorage->handle;
    log(QStringLiteral("删除文件: %1, cluster=%2").arg(file.name).arg(file.cluster));
    const QByteArray prepare = m_builder.buildNotifyPrepareEnv(1);
    QCoro::Task<std::optional<RcspFrame>> preparing = m_queue->send(prepare, RcspOpCode::NotifyPrepareEnv);
    if (!co_await within(link, std::move(preparing)))
        co_return linkEnded<Unit>();
    const QByteArray frame = m_builder.buildDeleteFileByCluster(file.cluster, handle, file.isFile);
    QCoro::Task<std::optional<RcspFrame>> deleting = m_queue->send(frame, RcspOpCode::FileBrowseDelete);
    const std::optional<std::optional<RcspFrame>> answer = co_await within(link, std::move(deleting));
    if (!answer)
        co_return linkEnded<Unit>();
    const std::optional<RcspFrame> &reply = *answer;
    if (!reply)
        co_return udisk::Err<Unit>(UdiskErrorType::timeout, QStringLiteral("删除文件超时"));
    // Only a response frame carrying the delete opcode is trusted; any other frame becomes status
    // -1 and counts as a failure.
    const int status = reply->isResponse && reply->opCode == RcspOpCode::FileBrowseDelete ? reply->status : -1;
    if (status != 0) {
        log(QStringLiteral("删除失败: status=%1").arg(status));
        co_return udisk::Err<Unit>(UdiskErrorType::operationFailed, QStringLiteral("删除失败: status=%1").arg(status));
    }
    log(QStringLiteral("删除成功"));
    // A link that ends during the refresh reports linkEnded even though the device already
    // confirmed the delete.
    QCoro::Task<> refreshing = waitForFileSystemReadyAfterWrite(QStringLiteral("deleteFile"));
    if (!co_await within(link, std::move(refreshing)))
        co_return linkEnded<Unit>();
    co_return udisk::Ok();
}

// Formats the selected storage under a file-system turn: prepare (argument 2), format, then the
// same post-write refresh as deletes. Timeouts, bad replies and a link that ends map to the same
// error kinds as deleteFileInternal.
QCoro::Task<udisk::Result<Unit>> JieliRcspService::formatStorage()
{
    const QPointer<JieliRcspService> self(this);
    const WorkScopePtr link = m_link;
    const auto turn = co_await fileSystemTurn(QStringLiteral("formatStorage"));
    if (!self)
        co_return serviceGone<Unit>();
    if (link->isEnded())
        co_return linkEnded<Unit>();
    if (!isReady())
        co_return udisk::Err<Unit>(udisk::notReady());
    if (!m_selectedStorage)
        co_return noStorage<Unit>();
    const quint32 handle = m_selectedStorage->handle;
    log(QStringLiteral("格式化存储设备: ") + m_selectedStorage->name);
    const QByteArray prepare = m_builder.buildNotifyPrepareEnv(2);
    QCoro::Task<std::optional<RcspFrame>> preparing = m_queue->send(prepare, RcspOpCode::NotifyPrepareEnv);
    if (!co_await within(link, std::move(preparing)))
        co_return linkEnded<Unit>();
    const QByteArray frame = m_builder.buildFormatDevice(handle);
    QCoro::Task<std::optional<RcspFrame>> formatting = m_queue->send(frame, RcspOpCode::FormatDevice);
    const std::optional<std::optional<RcspFrame>> answer = co_await within(link, std::move(formatting));
    if (!answer)
        co_return linkEnded<Unit>();
    const std::optional<RcspFrame> &reply = *answer;
    if (!reply)
        co_return udisk::Err<Unit>(UdiskErrorType::timeout, QStringLiteral("格式化超时"));
    const std::optional<FormatResponse> result = RcspParser::parseFormatResponse(*reply);
    // The status alone tells the outcome; the result byte is only worth a log line on failure.
    if (!result || result->status != 0) {
        log(QStringLiteral("格式化失败: ") + (result ? QString::number(result->result) : QStringLiteral("null")));
        co_return udisk::Err<Unit>(UdiskErrorType::operationFailed, QStringLiteral("格式化失败"));
    }
    log(QStringLiteral("格式化成功"));
    QCoro::Task<> refreshing = waitForFileSystemReadyAfterWrite(QStringLiteral("formatStorage"));
    if (!co_await within(link, std::move(refreshing)))
        co_return linkEnded<Unit>();
    co_return udisk::Ok();
}

// Returns how many temporary files were deleted, with 0 for every early exit. It lists only the
// first page of 10 entries of the current folder and scans m_fileCache, which that listing has
// just restarted.
QCoro::Task<int> JieliRcspService::cleanTempFiles()
{
    const QPointer<JieliRcspService> self(this);
    const WorkScopePtr link = m_link;
    const auto turn = co_await fileSystemTurn(QStringLiteral("cleanTempFiles"));
    if (!self || link->isEnded() || !isReady())
        co_return 0;
    log(QStringLiteral("开始清理临时文件..."));
    // Called directly rather than through listFiles, because this coroutine already holds the turn
    // and listFiles would wait for it forever.
    QCoro::Task<udisk::Result<FileBrowseResult>> listing = listFilesInternal(std::nullopt, 1, 10, true);
    const std::optional<udisk::Result<FileBrowseResult>> listed = co_await within(link, std::move(listing));
    if (!listed || listed->isErr())
        co_return 0;
    // Only the client's own temporary names: a user's "notes.tmp" is not a leftover of ours.
    QList<FileInfo> candidates;
    for (const FileInfo &file : std::as_const(m_fileCache)) {
        if (file.isFile && isTempFileName(file.name))
            candidates.append(file);
    }
    if (candidates.isEmpty()) {
        log(QStringLiteral("没有找到临时文件"));
        co_return 0;
    }
    log(QStringLiteral("找到 %1 个临时文件，正在清理...").arg(candidates.size()));
    int deleted = 0;
    // Each delete refreshes and clears m_fileCache, but the loop walks its own copy in candidates,
    // so it is unaffected.
    for (const FileInfo &file : std::as_const(candidates)) {
        QCoro::Task<udisk::Result<Unit>> deleting = deleteFileInternal(file);
        const std::optional<udisk::Result<Unit>> answer = co_await within(link, std::move(deleting));
        // A link that ends stops the loop and reports the deletions made so far.
        if (!answer)
            co_return deleted;
        const udisk::Result<Unit> &result = *answer;
        if (result.isOk()) {
            ++deleted;
            log(QStringLiteral("已删除: ") + file.name);
        } else {
            log(QStringLiteral("删除失败: %1 - %2").arg(file.name, result.error().message()));
        }
    }
    log(QStringLiteral("临时文件清理完成: 删除 %1 个").arg(deleted));
    co_return deleted;
}
