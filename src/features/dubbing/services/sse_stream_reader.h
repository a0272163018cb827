#pragma once

#include "shared/core/api_error.h"
#include "shared/core/cancel_token.h"
#include "shared/core/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ApiClient;

// One server job whose answer is an event stream: what to send and how to treat its events.
struct SseStreamJob {
    using ProgressCallback = std::function<void(int percent, const QString &message)>;

    QString path;
    QByteArray body; // JSON
    QString tag;         // log tag, e.g. "TTS"
    QString failureText; // the failure when the stream ends without a result
    std::optional<CancelToken> cancelToken;
    std::chrono::milliseconds receiveTimeout{30000};
    // Takes the done event's data; false when it is not the job's result (the job goes on).
    std::function<bool(const QJsonObject &data)> takeDone;
    std::function<void(const QJsonObject &data)> onRawProgress;
    // The progress event's "percent" (0 when missing) and "message" ("" when missing).
    ProgressCallback onProgress;
};

// Posts the job with "Accept: text/event-stream" and reads the answer as it arrives, until the
// first done event that takeDone accepts (Ok), the first error event (its ApiError), a failure of
// the stream (transport, time-out, bytes that are not UTF-8) or the end of the stream
// (internalServer with the failure text), whichever comes first. Then it stops reading: events
// after the result are never looked at. A status other than 2xx fails before any event.
QCoro::Task<ApiResult<Unit>> readSseStream(ApiClient &client, SseStreamJob job);
