#include "features/dubbing/services/sse_stream_reader.h"

#include "features/dubbing/services/sse_parser.h"
#include "features/dubbing/services/utf8_piece_checker.h"
#include "shared/core/api_client.h"
#include "shared/core/work_scope.h"
#include "utils/logger.h"
#include "utils/whole_number.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QPointer>

#include <memory>

namespace {

// The reading of one answer. It lives as long as its request (the request's callbacks hold it)
// and its result settles once.
class SseStreamRun : public QObject {
    Q_OBJECT
public:
    explicit SseStreamRun(SseStreamJob job) : m_job(std::move(job)) {}

    CancelToken stop;

    bool isSettled() const { return m_settled; }
    const std::optional<ApiError> &failure() const { return m_failure; }

    void onHeaders() { m_streaming = true; }

    void onChunk(const QByteArray &bytes)
    {
        if (m_settled)
            return;
        m_streaming = true;
        if (!m_utf8.check(bytes)) {
            streamFailed(ApiError(ApiErrorType::internalServer, QStringLiteral("the event stream is not UTF-8")));
            return;
        }
        const QList<SseEvent> events = m_parser.parseUtf8(bytes);
        for (const SseEvent &event : events) {
            if (m_settled)
                return;
            handle(event);
        }
    }

    void onSendFinished(const ApiResult<ApiResponse> &result)
    {
        if (m_settled)
            return;
        if (result.isErr()) {
            // A failure before the answer began is the request layer's to report.
            if (m_streaming)
                streamFailed(result.error());
            else
                settle(result.error());
            return;
        }
        if (m_utf8.hasIncompleteTail()) {
            streamFailed(ApiError(ApiErrorType::internalServer, QStringLiteral("the event stream is not UTF-8")));
            return;
        }
        // A last line without its line feed is never read.
        settle(ApiError(ApiErrorType::internalServer, m_job.failureText));
    }

Q_SIGNALS:
    void settled();

private:
    void handle(const SseEvent &event)
    {
        const QString tag = QLatin1Char('[') + m_job.tag + QLatin1Char(']');
        switch (event.type()) {
        case SseEventType::progress: {
            appLog().d(tag + QStringLiteral(" progress: ") + QString::fromUtf8(event.text()));
            if (m_job.onRawProgress)
                m_job.onRawProgress(event.data());
            if (m_job.onProgress) {
                const QJsonValue percent = event.value(QLatin1String("percent"));
                const QJsonValue message = event.value(QLatin1String("message"));
                // A number outside an int is as unreadable as a member of the wrong kind.
                const bool absent = percent.isUndefined() || percent.isNull();
                const std::optional<int> percentValue =
                    absent ? std::optional<int>(0) : percent.isDouble() ? wholeNumberAs<int>(percent.toDouble())
                                                                        : std::nullopt;
                const bool messageOk = message.isUndefined() || message.isNull() || message.isString();
                // A progress the client cannot read is passed over; it never ends the job.
                if (percentValue && messageOk)
                    m_job.onProgress(*percentValue, message.toString());
            }
            break;
        }
        case SseEventType::done:
            appLog().d(tag + QStringLiteral(" done: ") + QString::fromUtf8(event.text()));
            if (m_job.takeDone && m_job.takeDone(event.data()))
                settle(std::nullopt);
            break;
        case SseEventType::error: {
            appLog().e(tag + QStringLiteral(" error: ") + QString::fromUtf8(event.text()));
            // The data is the error object itself, not wrapped in "error".
            const QJsonObject data = event.data();
            QString why;
            std::optional<ApiError> error = ApiError::fromJson(data, &why);
            if (!error) {
                const QJsonValue message = data.value(QLatin1String("message"));
                error = ApiError(ApiErrorType::internalServer,
                                 message.isString() ? std::optional<QString>(message.toString()) : std::nullopt);
            }
            settle(*error);
            break;
        }
        }
    }

    void streamFailed(const ApiError &error)
    {
        appLog().e(QLatin1Char('[') + m_job.tag + QStringLiteral("] stream error: ") + error.text());
        settle(error);
    }

    void settle(std::optional<ApiError> failure)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_failure = std::move(failure);
        // The reader resumes from the event loop, not from inside the reply's own callback.
        QMetaObject::invokeMethod(this, &SseStreamRun::settled, Qt::QueuedConnection);
    }

    SseStreamJob m_job;
    SseParser m_parser;
    Utf8PieceChecker m_utf8;
    bool m_streaming = false;
    bool m_settled = false;
    std::optional<ApiError> m_failure;
};

QCoro::Task<> pump(ApiClient &client, ApiRequest request, std::shared_ptr<SseStreamRun> run)
{
    const ApiResult<ApiResponse> result = co_await client.send(std::move(request));
    run->onSendFinished(result);
}

QCoro::Task<> untilSettled(std::shared_ptr<SseStreamRun> run)
{
    if (!run->isSettled())
        co_await qCoro(run.get(), &SseStreamRun::settled);
}

} // namespace

QCoro::Task<ApiResult<Unit>> readSseStream(ApiClient &client, SseStreamJob job)
{
    auto run = std::make_shared<SseStreamRun>(job);
    // The stream belongs to the session it began in: a result that is in before a sign-out but
    // not yet handed over is the old account's, and nobody's now.
    const WorkScopePtr session = client.session();

    ApiRequest request;
    request.session = session;
    request.method = "POST";
    request.path = job.path;
    request.body = job.body;
    request.setHeader("Accept", "text/event-stream");
    request.mode = ResponseMode::Stream;
    request.receiveTimeout = job.receiveTimeout;
    // Our own token stops the reading once the result is in; the caller's cancels it too.
    request.cancelToken = run->stop;
    if (job.cancelToken) {
        const CancelToken caller = *job.cancelToken;
        if (caller.isCancelled()) {
            run->stop.cancel(caller.reason());
        } else {
            QObject::connect(
                caller.state(), &CancelTokenState::cancelled, run.get(),
                [stop = run->stop, state = QPointer<CancelTokenState>(caller.state())] {
                    stop.cancel(state ? state->reason() : QString());
                },
                Qt::QueuedConnection);
        }
    }
    std::weak_ptr<SseStreamRun> weak = run;
    request.onHeaders = [weak](const ApiResponse &) {
        if (auto r = weak.lock())
            r->onHeaders();
    };
    request.onChunk = [weak](const QByteArray &bytes) {
        if (auto r = weak.lock())
            r->onChunk(bytes);
    };

    QCoro::Task<> sending = pump(client, std::move(request), run);
    QCoro::Task<> settling = untilSettled(run);
    co_await within(session, std::move(settling));
    // Events the service may still send are not read.
    if (!sending.isReady()) {
        run->stop.cancel(QStringLiteral("event stream settled"));
        co_await sending;
    }
    if (session->isEnded())
        co_return ApiResult<Unit>::err(ApiError(ApiErrorType::requestCancelled));
    if (run->failure())
        co_return ApiResult<Unit>::err(*run->failure());
    co_return ApiResult<Unit>::ok(Unit{});
}

#include "sse_stream_reader.moc"
