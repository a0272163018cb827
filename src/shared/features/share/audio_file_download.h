#pragma once

#include "shared/core/cancel_token.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

class Clock;

// How a download of an audio link into a file ended.
struct AudioFileDownloadResult {
    enum class Kind {
        Saved,       // 200: the whole body is at the target
        NotOk,       // another 2xx status: nothing kept
        Failed,      // transport failure, other status, cancel: nothing kept
    };
    Kind kind = Kind::Failed;
    // The failure's text for the user.
    QString message;
};

// Fetches `url` with a plain client (none of the service's headers, hooks or base address) into
// `savePath`. The body goes to "<savePath>.part" as it arrives and is renamed only after a
// complete 200 answer, so a file at `savePath` is always whole. Gives up after 10 s connecting
// or 30 s without a byte. `onProgress` gets the bytes received and the total (-1 when the
// answer does not tell it, or tells only its compressed size).
QCoro::Task<AudioFileDownloadResult> downloadAudioFile(Clock &clock, QString url, QString savePath,
                                                       CancelToken cancel,
                                                       std::function<void(qint64, qint64)> onProgress);

namespace AudioDownloadTexts {
// What the user reads is Chinese; the transport's own (English) wording goes to the log.
inline const QString cancelled = QStringLiteral("下载已取消");
inline const QString networkFailed = QStringLiteral("网络错误，请检查网络连接");
inline const QString timedOut = QStringLiteral("网络连接超时，请检查网络");
inline const QString loadFailed = QStringLiteral("加载出错");
} // namespace AudioDownloadTexts

namespace AudioDownloadLimits {
inline constexpr std::chrono::milliseconds connect{10000};
inline constexpr std::chrono::milliseconds idle{30000};
} // namespace AudioDownloadLimits
