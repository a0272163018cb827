// The device-driven file upload: announce, serve the device's data and name requests, finish
// on its stop, cancel from either side, give up on a silent device.

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"

#include "features/device/services/jieli_rcsp/protocol/crc16.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_opcode.h"
#include "features/device/services/jieli_rcsp/protocol/rcsp_parser.h"
#include "shared/services/clock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {
// One decimal place, for KB figures and speeds: 1536 bytes / 1024.0 gives "1.5".
QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

const QString transferFailedText = QStringLiteral("文件传输失败");
} // namespace

// A transfer counts as running from the moment its waiter is created until any path completes it.
bool JieliRcspService::isFileTransferring() const
{
    return m_transferWaiter && !m_transferWaiter->isCompleted();
}

// Takes a file-system turn so an upload never overlaps a listing, delete or format; a lost service
// or link is reported as a plain transfer failure.
QCoro::Task<udisk::Result<Unit>> JieliRcspService::uploadFile(QString filePath, ProgressCallback progress,
                                                              QString remoteName)
{
    const QPointer<JieliRcspService> self(this);
    const WorkScopePtr link = m_link;
    const auto turn = co_await fileSystemTurn(QStringLiteral("uploadFile"));
    if (!self || link->isEnded())
        co_return udisk::Err<Unit>(UdiskErrorType::transferFailed, transferFailedText);
    co_return co_await uploadFileInternal(filePath, std::move(progress), remoteName);
}

// Loads and checks the file, then hands it to runTransfer. The size limit is only checked for a
// file that exists; a missing file fails at open instead.
QCoro::Task<udisk::Result<Unit>> JieliRcspService::uploadFileInternal(QString filePath, ProgressCallback progress,
                                                                      QString remoteName)
{
    if (!isReady())
        co_return udisk::Err<Unit>(udisk::notReady());
    if (!m_selectedStorage)
        co_return udisk::Err<Unit>(UdiskErrorType::noStorageSelected, QStringLiteral("未选择存储设备"));

    // The announcement carries the size in 32 bits: a larger file cannot be described at all.
    const QFileInfo info(filePath);
    // Anything above 4294967295 bytes is refused before any state changes.
    if (info.exists() && info.size() > qint64(std::numeric_limits<quint32>::max())) {
        log(QStringLiteral("文件过大，无法传输: %1 字节").arg(info.size()));
        co_return udisk::Err<Unit>(UdiskErrorType::invalidOperation, QStringLiteral("文件过大，无法传输 (超过 4 GB)"));
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("读取文件失败: ") + file.errorString());
        co_return udisk::Err<Unit>(UdiskErrorType::operationFailed, QStringLiteral("读取文件失败: ") + file.errorString());
    }

    // Completes any earlier transfer as failed and swaps m_upload for a new child scope, ending
    // the old one. That is why `upload` is captured only after this call.
    resetFileTransferState(true);
    m_cancelling = false;
    m_remoteName = remoteName;
    m_renameCounter = 0;
    m_progress = std::move(progress);
    m_transferWaiter = Completer<TransferOutcome>::create();
    const auto waiter = m_transferWaiter;
    const WorkScopePtr upload = m_upload;

    // Read, checked and hashed a slice per turn of the event loop, so a large file never holds the
    // window still. The upload counts as running meanwhile: a cancel or a lost link ends it here.
    const qint64 size = info.size();
    QByteArray data(size, Qt::Uninitialized);
    quint16 crc = 0;
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::optional<QString> readProblem;
    for (qint64 done = 0; done < size;) {
        // Every slice is the full fileReadSlice except possibly the last, which is whatever
        // remains, size - done.
        const qint64 want = std::min(fileReadSlice, size - done);
        const qint64 got = file.read(data.data() + done, want);
        if (got != want) {
            readProblem = got < 0 ? file.errorString() : QStringLiteral("文件读取不完整");
            break;
        }
        const QByteArrayView slice(data.constData() + done, got);
        crc = CRC16::update(crc, slice);
        md5.addData(slice);
        done += got;
        NextEventLoopTurn turn;
        co_await turn;
        // An ended scope means a newer reset owns the transfer state, so it is left untouched; a
        // completed waiter or a service that is no longer ready resets it here.
        if (upload->isEnded())
            co_return udisk::Err<Unit>(UdiskErrorType::transferFailed, transferFailedText);
        if (waiter->isCompleted() || !isReady()) {
            resetFileTransferState(false);
            co_return udisk::Err<Unit>(UdiskErrorType::transferFailed, transferFailedText);
        }
    }
    // A file that grew after it was measured is refused here, so the size limit above holds.
    char beyond = 0;
    // One more read must hit end of file; any extra byte means the file grew since it was
    // measured.
    if (!readProblem && file.read(&beyond, 1) != 0)
        readProblem = QStringLiteral("文件读取不完整");
    file.close();
    if (readProblem) {
        log(QStringLiteral("读取文件失败: ") + *readProblem);
        resetFileTransferState(false);
        co_return udisk::Err<Unit>(UdiskErrorType::operationFailed, QStringLiteral("读取文件失败: ") + *readProblem);
    }

    log(QStringLiteral("开始上传文件: %1, 大小: %2 KB").arg(remoteName, oneDecimal(data.size() / 1024.0)));
    const qint64 startMs = m_clock.elapsedMs();
    m_transferFileData = data;
    // The first 8 lowercase hex characters of the MD5 plus ".tmp", exactly the form isTempFileName
    // recognises, so cleanTempFiles can find leftovers.
    const QString tempName = QString::fromLatin1(md5.result().toHex().left(8)) + QStringLiteral(".tmp");

    QCoro::Task<udisk::Result<Unit>> transferring = runTransfer(data, crc, tempName, startMs);
    const std::optional<udisk::Result<Unit>> result = co_await within(upload, std::move(transferring));
    if (!result)
        co_return udisk::Err<Unit>(UdiskErrorType::transferFailed, transferFailedText);
    // The waiter is already completed here, so the reset only clears state and replaces the upload
    // scope.
    resetFileTransferState(false);
    co_return *result;
}

// Announces the transfer and then waits for the handlers to complete m_transferWaiter. From then
// on the device drives the transfer: onTransferOpRequest sends the ranges it asks for,
// onGetNameRequest names the file, and onStopTransfer, onDeviceCancel, cancelFileTransfer or the
// watchdog end it.
QCoro::Task<udisk::Result<Unit>> JieliRcspService::runTransfer(QByteArray data, quint16 crc, QString tempName,
                                                               qint64 startMs)
{
    // Every wait is within the upload: once it has ended (a reset, a disconnect), nothing here
    // touches the service again.
    const WorkScopePtr upload = m_upload;
    const auto gone = [] { return udisk::Err<Unit>(UdiskErrorType::transferFailed, transferFailedText); };
    const auto waiter = m_transferWaiter;

    log(QStringLiteral("文件 CRC16: 0x%1").arg(crc, 4, 16, QLatin1Char('0')));

    // Flash storage skips the prepare step; every other storage type must confirm it with status
    // 0.
    if (m_selectedStorage->type != StorageType::flash) {
        log(QStringLiteral("准备传输环境..."));
        const QByteArray prepare = m_builder.buildNotifyPrepareEnv(0);
        QCoro::Task<std::optional<RcspFrame>> preparing = m_queue->send(prepare, RcspOpCode::NotifyPrepareEnv);
        const std::optional<std::optional<RcspFrame>> answer = co_await within(upload, std::move(preparing));
        if (!answer)
            co_return gone();
        const std::optional<RcspFrame> &reply = *answer;
        if (!reply || reply->status != 0)
            co_return udisk::Err<Unit>(UdiskErrorType::operationFailed, QStringLiteral("准备传输环境失败"));
    }

    log(QStringLiteral("开始文件传输..."));
    log(QStringLiteral("临时文件名: ") + tempName);
    const QByteArray start = m_builder.buildStartLargeFileTransfer(crc, tempName, quint32(data.size()));
    QCoro::Task<std::optional<RcspFrame>> starting = m_queue->send(start, RcspOpCode::StartLargeFileTransfer);
    const std::optional<std::optional<RcspFrame>> startAnswer = co_await within(upload, std::move(starting));
    if (!startAnswer)
        co_return gone();
    const std::optional<RcspFrame> &started = *startAnswer;
    if (!started || started->status != 0)
        co_return udisk::Err<Unit>(UdiskErrorType::operationFailed, QStringLiteral("开始文件传输失败"));
    // The start reply may set the packet size as a big-endian 16-bit value: bytes 0x02 0x00 give
    // 512. Shorter replies keep defaultPacketSize.
    m_packetSize = defaultPacketSize;
    if (started->isResponse && started->opCode == RcspOpCode::StartLargeFileTransfer && started->data.size() >= 2) {
        const int size = quint8(started->data.at(0)) * 256 + quint8(started->data.at(1));
        // A zero size would never move the transfer forward.
        if (size > 0)
            m_packetSize = size;
    }
    log(QStringLiteral("传输 MTU: %1").arg(m_packetSize));

    log(QStringLiteral("等待设备请求数据..."));
    // From here the device must keep asking for data; silence for dataRequestTimeout ends the
    // transfer through the watchdog.
    startWatchdog();
    QCoro::Task<TransferOutcome> transferring = waiter->wait();
    const std::optional<TransferOutcome> ended = co_await within(upload, std::move(transferring));
    if (!ended)
        co_return gone();
    const TransferOutcome &outcome = *ended;

    const double seconds = double(m_clock.elapsedMs() - startMs) / 1000.0;
    // Only an outcome carrying error text, which the watchdog produces, also sends a cancel to the
    // device; a plain unsuccessful outcome does not.
    if (outcome.error) {
        log(QStringLiteral("文件上传失败: ") + *outcome.error);
        QCoro::Task<> cancelling = cancelFileTransfer();
        co_await within(upload, std::move(cancelling));
        co_return udisk::Err<Unit>(UdiskErrorType::transferFailed, QStringLiteral("文件上传失败: ") + *outcome.error);
    }
    if (!outcome.success) {
        log(QStringLiteral("文件上传失败: 耗时 %1s").arg(seconds, 0, 'f', 2));
        co_return udisk::Err<Unit>(UdiskErrorType::transferFailed, transferFailedText);
    }
    // For 2048 KB sent in 4.00 s the speed is 512.0 KB/s; zero elapsed time reports 0.
    const double speed = seconds > 0 ? data.size() / 1024.0 / seconds : 0;
    log(QStringLiteral("文件上传完成: %1 KB, 耗时: %2s, 速度: %3 KB/s")
            .arg(oneDecimal(data.size() / 1024.0))
            .arg(seconds, 0, 'f', 2)
            .arg(oneDecimal(speed)));
    QCoro::Task<> refreshing = waitForFileSystemReadyAfterWrite(QStringLiteral("uploadFile"));
    if (!co_await within(upload, std::move(refreshing)))
        co_return gone();
    co_return udisk::Ok();
}

// ---- device requests ----

void JieliRcspService::onTransferOpRequest(const RcspFrame &frame)
{
    // The watchdog restarts before any checks, so even an ignored request counts as the device
    // being alive.
    if (isFileTransferring())
        startWatchdog();
    const std::optional<LargeFileTransferOpRequest> request = RcspParser::parseTransferOpRequest(frame);
    if (!request) {
        log(QStringLiteral("解析 LargeFileTransferOpRequest 失败"));
        return;
    }
    log(QStringLiteral("设备请求数据: offset=%1, bufSize=%2, needResponse=%3")
            .arg(request->offset)
            .arg(request->bufferSize)
            .arg(boolText(frame.needResponse)));
    if (m_cancelling) {
        log(QStringLiteral("文件传输正在取消，忽略设备数据请求"));
        return;
    }
    if (!m_transferFileData) {
        log(QStringLiteral("没有进行中的文件传输任务"));
        return;
    }
    // A repeat of the offset currently being sent is dropped; a request for a different offset
    // starts another chunk alongside it.
    if (m_sending && qint64(request->offset) == m_lastRequestedOffset) {
        log(QStringLiteral("忽略重复请求: offset=%1 (正在发送中)").arg(request->offset));
        return;
    }
    sendFileDataChunk(request->offset, request->bufferSize); // runs on; its packets share the queue
}

// Sends the byte range [offset, offset + bufferSize), clipped to the file, in packets of
// m_packetSize with sequence numbers starting at 0 for each chunk. With offset 1000, bufferSize
// 600, a 1200-byte file and 128-byte packets: end 1200, size 200, two packets of 128 and 72.
QCoro::Task<> JieliRcspService::sendFileDataChunk(quint32 offset, int bufferSize)
{
    if (!m_transferFileData) {
        log(QStringLiteral("错误: _transferFileData 为 null!"));
        co_return;
    }
    // Packets go out back to back, so they are not waited for within the upload (one more turn
    // of the event loop each); a packet of an ended upload stops the chunk at its next check.
    const WorkScopePtr upload = m_upload;
    const auto sameUpload = [&] { return !upload->isEnded(); };
    // Ends this chunk: nothing is being sent any more.
    const auto endChunk = [&] {
        m_sending = false;
        m_lastRequestedOffset = -1;
    };

    // The watchdog is off while this side is sending and restarts once the chunk ends, so it times
    // only the device's silence.
    stopWatchdog();
    m_sending = true;
    m_lastRequestedOffset = offset;

    // A copy shares the bytes; an app cancel that forgets the data does not pull them away here.
    const QByteArray data = *m_transferFileData;
    const qint64 end = std::clamp<qint64>(qint64(offset) + bufferSize, 0, data.size());
    // An offset at or past the end of the file sends nothing, but the watchdog restarts to wait
    // for a valid request.
    if (end <= qint64(offset)) {
        log(QStringLiteral("请求的 offset 超出文件范围"));
        endChunk();
        if (isFileTransferring())
            startWatchdog();
        co_return;
    }
    const qint64 size = end - offset;
    const int packetSize = m_packetSize;
    const qint64 packets = (size + packetSize - 1) / packetSize;
    log(QStringLiteral("发送数据: offset=%1, size=%2, packets=%3").arg(offset).arg(size).arg(packets));
    const qint64 startMs = m_clock.elapsedMs();

    int sequence = 0;
    for (qint64 position = offset; position < end; position += packetSize) {
        // Once the upload has ended, the state belongs to a newer transfer, so the chunk returns
        // without calling endChunk.
        if (!sameUpload())
            co_return;
        if (m_cancelling || !isFileTransferring()) {
            log(QStringLiteral("传输已停止，中止发送剩余数据包"));
            endChunk();
            co_return;
        }
        const qint64 length = std::min<qint64>(packetSize, end - position);
        const QByteArray packet =
            m_builder.buildFileTransferDataPacket(sequence, QByteArrayView(data.constData() + position, length));
        const CommandResult written = co_await m_queue->sendNoResponse(packet);
        if (!sameUpload())
            co_return;
        if (written.error) {
            // The rest of this range cannot arrive in order: leave it to the device's next
            // message or to the watchdog.
            log(QStringLiteral("发送数据包失败: ") + written.error->message);
            endChunk();
            if (!m_cancelling && isFileTransferring())
                startWatchdog();
            co_return;
        }
        m_lastFrameMs = m_clock.elapsedMs();
        ++sequence;
        if (m_cancelling) {
            log(QStringLiteral("传输已取消，停止继续发送数据包"));
            endChunk();
            co_return;
        }
    }

    const qint64 elapsedMs = m_clock.elapsedMs() - startMs;
    const QString speed = elapsedMs > 0 ? oneDecimal(size / (elapsedMs / 1000.0) / 1024.0) : QStringLiteral("0.0");
    log(QStringLiteral("已发送 %1 包, %2ms, %3KB/s").arg(packets).arg(elapsedMs).arg(speed));
    // Progress is reported once per chunk, with the chunk's end and the file size, for example
    // (1200, 1200) after the last one.
    if (m_progress)
        m_progress(TransferProgress{end, data.size()});
    if (!sameUpload())
        co_return;
    endChunk();
    if (!m_cancelling && isFileTransferring())
        startWatchdog();
}

// Answers the device's request for the file name with m_remoteName and the current rename count.
// The count rises after each answer, so repeated requests get counts 0, 1, 2 and so on. Once it
// passes 998 the status becomes 1 and the count stops growing.
QCoro::Task<> JieliRcspService::onGetNameRequest(RcspFrame frame)
{
    log(QStringLiteral("LargeFileTransferGetName 原始数据 (%1 字节):").arg(frame.data.size()));
    log(QStringLiteral("  HEX: ") + upperHex(frame.data));
    if (const auto request = RcspParser::parseGetNameRequest(frame)) {
        log(QStringLiteral("  文件大小: %1 字节 (%2 MB)")
                .arg(request->size)
                .arg(QString::number(request->size / 1024.0 / 1024.0, 'f', 2)));
        log(QStringLiteral("  创建时间: 0x") + QString::number(request->createTime, 16).toUpper());
        log(QStringLiteral("  修改时间: 0x") + QString::number(request->modifyTime, 16).toUpper());
        if (request->deviceName)
            log(QStringLiteral("  设备端文件名: ") + *request->deviceName);
    }
    const QString name = m_remoteName.value_or(QStringLiteral("unknown.bin"));
    const int status = m_renameCounter > 998 ? 1 : 0;
    log(QStringLiteral("返回文件名: %1 (重命名次数: %2, status: %3)")
            .arg(RcspCommandBuilder::insertRepeatCount(name, m_renameCounter))
            .arg(m_renameCounter)
            .arg(boolText(status == 1)));
    const QByteArray reply = m_builder.buildLargeFileTransferGetNameResponse(name, frame.sn, m_renameCounter, status);
    log(QStringLiteral("发送文件名响应数据 (%1 字节):").arg(reply.size()));
    log(QStringLiteral("  HEX: ") + upperHex(reply));
    if (status != 1)
        ++m_renameCounter;
    co_await m_queue->sendNoResponse(reply);
}

// Reason 0 is success. The stop is acknowledged to the device first; the waiter is completed only
// if the same transfer is still current after that send.
QCoro::Task<> JieliRcspService::onStopTransfer(RcspFrame frame)
{
    stopWatchdog();
    const int reason = RcspParser::parseStopTransferReason(frame);
    const bool success = reason == 0;
    log(QStringLiteral("文件传输结束: reason=%1, success=%2").arg(reason).arg(boolText(success)));
    const auto waiter = m_transferWaiter;
    const QPointer<JieliRcspService> self(this);
    const QByteArray reply = m_builder.buildStopLargeFileTransferResponse(frame.sn);
    co_await m_queue->sendNoResponse(reply);
    if (!self)
        co_return;
    if (waiter && waiter == m_transferWaiter)
        waiter->complete(TransferOutcome{success, std::nullopt});
}

// Completes the running transfer with a default-constructed outcome, which carries no error text,
// so runTransfer does not send a cancel back.
void JieliRcspService::onDeviceCancel()
{
    stopWatchdog();
    log(QStringLiteral("设备取消了文件传输"));
    if (m_transferWaiter)
        m_transferWaiter->complete(TransferOutcome{});
}

// Does nothing when no transfer is running and no file data is held. m_cancelling is set first so
// in-flight chunks and new device requests stop; it stays set until the next
// resetFileTransferState.
QCoro::Task<> JieliRcspService::cancelFileTransfer()
{
    if (!isFileTransferring() && !m_transferFileData)
        co_return;
    log(QStringLiteral("主动取消文件传输"));
    m_cancelling = true;
    if (m_transferWaiter)
        m_transferWaiter->complete(TransferOutcome{});
    m_transferFileData.reset();
    m_remoteName.reset();
    m_progress = nullptr;
    stopWatchdog();
    const QPointer<JieliRcspService> self(this);
    const QByteArray cancel = m_builder.buildCancelLargeFileTransfer();
    const CommandResult sent = co_await m_queue->sendNoResponse(cancel);
    if (self && sent.error)
        log(QStringLiteral("发送取消传输命令失败: ") + sent.error->message);
}

// ---- watchdog and reset ----

void JieliRcspService::startWatchdog()
{
    // Every device request and every chunk restarts the watchdog: a restart only moves the
    // deadline, and one timer, finding the deadline moved when it fires, waits for the rest.
    m_watchdogDeadlineMs = m_clock.elapsedMs() + dataRequestTimeout.count();
    // Only one timer exists at a time; a restart while it is pending only moves the deadline.
    if (!m_dataRequestTimer)
        armWatchdogTimer(dataRequestTimeout);
}

void JieliRcspService::stopWatchdog()
{
    // A timer still set finds no deadline and goes.
    m_watchdogDeadlineMs.reset();
}

// The new timer's timeout calls onWatchdogTimer, which disposes of the timer before deciding
// anything.
void JieliRcspService::armWatchdogTimer(std::chrono::milliseconds in)
{
    m_dataRequestTimer = m_clock.startTimer(in, false, this);
    QObject::connect(m_dataRequestTimer, &ClockTimer::timeout, this, [this] { onWatchdogTimer(); });
}

// If the deadline moved while the timer ran, for example to 3000 ms later, the timer is re-armed
// for the 3000 ms left. Only a deadline that has passed fails the transfer, and only while one is
// running.
void JieliRcspService::onWatchdogTimer()
{
    if (m_dataRequestTimer)
        m_dataRequestTimer->deleteLater();
    m_dataRequestTimer = nullptr;
    if (!m_watchdogDeadlineMs)
        return;
    const qint64 left = *m_watchdogDeadlineMs - m_clock.elapsedMs();
    if (left > 0) {
        armWatchdogTimer(std::chrono::milliseconds(left));
        return;
    }
    m_watchdogDeadlineMs.reset();
    log(QStringLiteral("等待设备数据请求超时"));
    if (isFileTransferring())
        m_transferWaiter->complete(TransferOutcome{
            false, QStringLiteral("等待设备数据请求超时 (%1 秒)").arg(dataRequestTimeout.count() / 1000)});
}

// Clears every piece of upload state and ends the current upload scope, replacing it with a fresh
// child of m_link, so any coroutine still waiting within the old scope stops without touching the
// new transfer. With completeAsFailure set, a waiting upload is failed first.
void JieliRcspService::resetFileTransferState(bool completeAsFailure)
{
    stopWatchdog();
    if (completeAsFailure && m_transferWaiter)
        m_transferWaiter->complete(TransferOutcome{});
    m_transferWaiter.reset();
    m_transferFileData.reset();
    m_remoteName.reset();
    m_renameCounter = 0;
    m_packetSize = defaultPacketSize;
    m_sending = false;
    m_lastRequestedOffset = -1;
    m_cancelling = false;
    m_progress = nullptr;
    std::exchange(m_upload, m_link->child(QStringLiteral("upload")))->end();
}
