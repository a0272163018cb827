/*
 * Streams an audio link into a `.part` file beside the target and renames it into place only after
 * a 200 answer whose every chunk was written. The header and chunk callbacks share the file, the
 * byte counts, the status and a write-failed flag through shared pointers. A private cancel token
 * lets both the caller's cancel and a failed write stop the transfer. The outcome then maps to a
 * kind and a user-facing text.
 */
#include "shared/features/share/audio_file_download.h"

#include "shared/core/http_sender.h"
#include "shared/services/url_launcher.h"
#include "utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString partPathOf(const QString &savePath)
{
    return savePath + QStringLiteral(".part");
}

qint64 announcedTotal(const ApiResponse &head)
{
    // A compressed body arrives decompressed: its length says nothing about what we receive.
    if (!head.header("Content-Encoding").isEmpty())
        return -1;
    bool ok = false;
    const qint64 length = head.header("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}
} // namespace

QCoro::Task<AudioFileDownloadResult> downloadAudioFile(Clock &clock, QString url, QString savePath,
                                                       CancelToken cancel,
                                                       std::function<void(qint64, qint64)> onProgress)
{
    using Kind = AudioFileDownloadResult::Kind;
    if (!isValidWebUrl(url)) {
        appLog().w(QStringLiteral("[Download] refused a link that is not a web address"));
        co_return AudioFileDownloadResult{Kind::Failed, AudioDownloadTexts::loadFailed};
    }
    if (cancel.isCancelled())
        co_return AudioFileDownloadResult{Kind::Failed, AudioDownloadTexts::cancelled};

    const QString partPath = partPathOf(savePath);
    QDir().mkpath(QFileInfo(savePath).absolutePath());
    auto part = std::make_shared<QFile>(partPath);
    // The transfer stops on the caller's cancel and on a failed write alike.
    CancelToken transfer;
    // `link` receives the forwarding connection, so the connection is cut when this coroutine's
    // frame goes.
    QObject link;
    QObject::connect(cancel.state(), &CancelTokenState::cancelled, &link,
                     [transfer, cancel] { transfer.cancel(cancel.reason()); });
    // first is the bytes written so far, second is the announced total or -1.
    auto state = std::make_shared<std::pair<qint64, qint64>>(0, -1);
    auto writeFailed = std::make_shared<bool>(false);
    auto status = std::make_shared<int>(0);

    ApiRequest request;
    request.url = QUrl(url);
    request.mode = ResponseMode::Stream;
    request.connectTimeout = AudioDownloadLimits::connect;
    request.receiveTimeout = AudioDownloadLimits::idle;
    request.cancelToken = transfer;
    request.onHeaders = [part, state, status, writeFailed, transfer](const ApiResponse &head) {
        *status = head.status;
        state->second = announcedTotal(head);
        // Truncate drops whatever an earlier attempt left in the part file; if the open fails, the
        // private token stops the transfer.
        if (!part->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *writeFailed = true;
            transfer.cancel(part->errorString());
        }
    };
    request.onChunk = [part, state, writeFailed, transfer, onProgress](const QByteArray &bytes) {
        // After a failed write, the chunks still arriving are ignored while the cancel takes
        // effect.
        if (*writeFailed)
            return;
        if (part->write(bytes) != bytes.size()) {
            *writeFailed = true;
            transfer.cancel(part->errorString());
            return;
        }
        state->first += bytes.size();
        if (onProgress)
            onProgress(state->first, state->second);
    };

    HttpSender sender(QUrl(), clock);
    QCoro::Task<HttpOutcome> sent = sender.send(std::move(request));
    const HttpOutcome outcome = co_await sent;
    // Closing flushes the written bytes before the rename or removal.
    part->close();

    if (outcome.ok() && *status == 200 && !*writeFailed) {
        // QFile::rename does not overwrite, so the old target is removed first.
        QFile::remove(savePath);
        if (QFile::rename(partPath, savePath))
            co_return AudioFileDownloadResult{Kind::Saved, {}};
        QFile::remove(partPath);
        co_return AudioFileDownloadResult{Kind::Failed, QStringLiteral("写入文件失败")};
    }
    QFile::remove(partPath);
    // The transfer succeeded but the status was not 200: nothing is kept.
    if (outcome.ok() && !*writeFailed)
        co_return AudioFileDownloadResult{Kind::NotOk, {}};
    // A write failure is reported as such, although the outcome is the cancel it caused.
    if (*writeFailed)
        co_return AudioFileDownloadResult{Kind::Failed, QStringLiteral("写入文件失败")};
    switch (outcome.kind) {
    case TransportKind::cancelled:
        co_return AudioFileDownloadResult{Kind::Failed, AudioDownloadTexts::cancelled};
    case TransportKind::connectionTimeout:
    case TransportKind::sendTimeout:
    case TransportKind::receiveTimeout:
        co_return AudioFileDownloadResult{Kind::Failed, AudioDownloadTexts::timedOut};
    case TransportKind::badResponse:
        co_return AudioFileDownloadResult{Kind::Failed, AudioDownloadTexts::loadFailed};
    // Other kinds are logged with the transport's wording; only a connection error gets the
    // network text.
    default:
        appLog().w(QStringLiteral("[Download] transfer failed: %1 %2")
                       .arg(transportKindName(outcome.kind), outcome.message));
        co_return AudioFileDownloadResult{Kind::Failed, outcome.kind == TransportKind::connectionError
                                                            ? AudioDownloadTexts::networkFailed
                                                            : AudioDownloadTexts::loadFailed};
    }
}
