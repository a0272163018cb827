/*
 * Sends the dubbing feature's server requests. Synthesis, music analysis and export each build an
 * SseStreamJob and run it through runEventJob, which reads the event stream and turns its done
 * event into the typed result. The mix preview is a streamed POST instead. Its bytes go into a
 * MixPreviewStream as they arrive. The call returns as soon as the response headers give the
 * duration, while pumpPreview keeps receiving until the request ends.
 */
#include "features/dubbing/services/dubbing_api_service.h"

#include "shared/core/api_client.h"
#include "shared/providers/global_providers.h"
#include "utils/logger.h"

#include <QCoro/QCoroSignal>

#include <memory>

// Built on the API client taken from the same container.
const Provider<DubbingApiService> dubbingApiServiceProvider{"dubbingApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<DubbingApiService>(c.read(apiClientProvider));
}};

template<typename T>
QCoro::Task<ApiResult<T>> DubbingApiService::runEventJob(SseStreamJob job, JsonRead<T> (*readDone)(const QJsonObject &))
{
    // Shared with the done callback, which the job carries into readSseStream, so the value it
    // stores can still be reached here after the stream returns.
    auto result = std::make_shared<std::optional<T>>();
    const QString tag = job.tag;
    // Returning false rejects an unreadable done event, and the reason is logged under the job's
    // tag, as in "[TTS] done event not readable: ...".
    job.takeDone = [result, readDone, tag](const QJsonObject &data) {
        JsonRead<T> read = readDone(data);
        if (!read) {
            appLog().w(QLatin1Char('[') + tag + QStringLiteral("] done event not readable: ") + read.error);
            return false;
        }
        *result = std::move(read.value);
        return true;
    };
    const ApiResult<Unit> outcome = co_await readSseStream(m_client, std::move(job));
    if (outcome.isErr())
        co_return ApiErr<T>(outcome.error());
    // On success the value comes from what the done callback stored.
    co_return ApiOk<T>(std::move(**result));
}

QCoro::Task<ApiResult<TtsResponse>> DubbingApiService::synthesizeTts(QString ssml, int speakerId, int sampleRate,
                                                                     std::optional<CancelToken> cancelToken,
                                                                     ProgressCallback onProgress)
{
    // Synthesis and music analysis differ only in path, request body, log tag and failure text.
    // Both pass on the caller's token and progress callback.
    SseStreamJob job;
    job.path = QLatin1String(ttsPath);
    job.body = TtsRequest{ssml, speakerId, sampleRate}.toJson().toJson();
    job.tag = QStringLiteral("TTS");
    job.failureText = QStringLiteral("TTS 合成失败");
    job.cancelToken = std::move(cancelToken);
    job.receiveTimeout = receiveTimeout;
    job.onProgress = std::move(onProgress);
    co_return co_await runEventJob<TtsResponse>(std::move(job), &TtsResponse::fromJson);
}

QCoro::Task<ApiResult<BgmParseResponse>> DubbingApiService::parseBgm(QString bgmUrl, QString bgmName,
                                                                     std::optional<CancelToken> cancelToken,
                                                                     ProgressCallback onProgress)
{
    SseStreamJob job;
    job.path = QLatin1String(bgmPath);
    job.body = BgmParseRequest{bgmUrl, bgmName}.toJson().toJson();
    job.tag = QStringLiteral("BGM");
    job.failureText = QStringLiteral("BGM 解析失败");
    job.cancelToken = std::move(cancelToken);
    job.receiveTimeout = receiveTimeout;
    job.onProgress = std::move(onProgress);
    co_return co_await runEventJob<BgmParseResponse>(std::move(job), &BgmParseResponse::fromJson);
}

QCoro::Task<ApiResult<ExportDoneEvent>> DubbingApiService::exportDubbing(QString ttsId, std::optional<QString> bgmId,
                                                                         MixParams params, QString title,
                                                                         std::optional<QString> draftId,
                                                                         ExportProgressCallback onProgress)
{
    SseStreamJob job;
    job.path = QLatin1String(exportPath);
    job.body = ExportRequest{ttsId, bgmId, params, title, std::nullopt, draftId}.toJson().toJson();
    job.tag = QStringLiteral("EXPORT");
    job.failureText = QStringLiteral("导出失败");
    job.receiveTimeout = receiveTimeout;
    if (onProgress) {
        // Progress events are parsed here. One that cannot be read is logged and skipped rather
        // than failing the export.
        job.onRawProgress = [onProgress = std::move(onProgress)](const QJsonObject &data) {
            JsonRead<ExportProgressEvent> event = ExportProgressEvent::fromJson(data);
            if (!event) {
                appLog().w(QStringLiteral("[EXPORT] progress event not readable: ") + event.error);
                return;
            }
            onProgress(*event.value);
        };
    }
    co_return co_await runEventJob<ExportDoneEvent>(std::move(job), &ExportDoneEvent::fromJson);
}

namespace {
// How a mix preview request gets under way: its headers arrive, or it ends before that.
class MixPreviewOpening : public QObject {
    Q_OBJECT
public:
    // Set by the header callback, and its presence means the stream is under way.
    std::optional<int> durationMs;
    // Set when the request ends, whether before or after the headers.
    std::optional<ApiResult<ApiResponse>> finished;

    // Decided as soon as either the headers or the end has arrived, whichever comes first.
    bool isDecided() const { return durationMs || finished; }
    // The waiting call resumes from the event loop, not from inside the reply's callbacks.
    void wake() { QMetaObject::invokeMethod(this, &MixPreviewOpening::decided, Qt::QueuedConnection); }

Q_SIGNALS:
    void decided();
};

// Sends the request to its end, while the bytes themselves reach the stream through the request's
// chunk callback. The stream is held weakly, so a listener that has let go is neither ended nor
// failed. The end is recorded on opening in both outcomes, so a caller still waiting for headers
// resumes.
QCoro::Task<> pumpPreview(ApiClient &client, ApiRequest request, std::weak_ptr<MixPreviewStream> stream,
                          std::shared_ptr<MixPreviewOpening> opening, void (*end)(MixPreviewStream &),
                          void (*fail)(MixPreviewStream &, const ApiError &))
{
    ApiResult<ApiResponse> result = co_await client.send(std::move(request));
    if (auto s = stream.lock()) {
        if (result.isOk())
            end(*s);
        else
            fail(*s, result.error());
    }
    opening->finished = std::move(result);
    opening->wake();
}
} // namespace

// Returns once the response headers arrive, or with the request's error when it ends first. The
// stream then keeps filling in the background.
QCoro::Task<ApiResult<MixPreviewStreamResult>> DubbingApiService::mixPreviewStream(
    QString ttsId, std::optional<QString> bgmId, MixParams params, std::optional<CancelToken> cancelToken)
{
    std::shared_ptr<MixPreviewStream> stream(new MixPreviewStream);
    auto opening = std::make_shared<MixPreviewOpening>();

    ApiRequest request;
    request.method = "POST";
    request.path = QLatin1String(mixPreviewPath);
    request.body = MixPreviewRequest{ttsId, bgmId, params}.toJson().toJson();
    request.mode = ResponseMode::Stream;
    request.receiveTimeout = receiveTimeout;
    // The stream's own token stops the request when the listener lets go; the caller's cancels it too.
    request.cancelToken = stream->m_stop;
    if (cancelToken) {
        const CancelToken caller = *cancelToken;
        if (caller.isCancelled()) {
            // Already cancelled, so the request starts stopped and carries the caller's reason.
            stream->m_stop.cancel(caller.reason());
        } else {
            // The stream is the context object, so the connection goes away with it. The token
            // state is watched through a QPointer, so its reason is read only while it exists;
            // otherwise the stop gets an empty reason.
            QObject::connect(
                caller.state(), &CancelTokenState::cancelled, stream.get(),
                [stop = stream->m_stop, state = QPointer<CancelTokenState>(caller.state())] {
                    stop.cancel(state ? state->reason() : QString());
                },
                Qt::QueuedConnection);
        }
    }
    // Weak captures keep the request's callbacks from owning the stream, so chunks that arrive
    // after the listener released it are dropped.
    std::weak_ptr<MixPreviewStream> weak = stream;
    std::weak_ptr<MixPreviewOpening> weakOpening = opening;
    request.onHeaders = [weakOpening](const ApiResponse &head) {
        if (auto o = weakOpening.lock()) {
            o->durationMs = mixPreviewDurationFromHeader(head.header("X-Duration-Ms"));
            o->wake();
        }
    };
    request.onChunk = [weak](const QByteArray &bytes) {
        if (auto s = weak.lock())
            s->push(bytes);
    };

    // The end and failure actions are passed in as plain functions and are applied to the stream
    // only while it lives.
    QCoro::Task<> sending = pumpPreview(
        m_client, std::move(request), weak, opening, [](MixPreviewStream &s) { s.end(); },
        [](MixPreviewStream &s, const ApiError &e) { s.fail(e); });
    // Already decided when the request answered or failed before its first suspension. Otherwise
    // the call waits for decided, which the queued wake delivers.
    if (!opening->isDecided())
        co_await qCoro(opening.get(), &MixPreviewOpening::decided);

    // No duration means the request ended before its headers were seen.
    if (!opening->durationMs) {
        const ApiResult<ApiResponse> &finished = *opening->finished;
        if (finished.isErr())
            co_return ApiErr<MixPreviewStreamResult>(finished.error());
        // A 2xx answer reports its headers first; should it not, read them from the answer.
        opening->durationMs = mixPreviewDurationFromHeader(finished.value().header("X-Duration-Ms"));
    }
    appLog().d(QStringLiteral("[MIX] stream started, X-Duration-Ms: ") + QString::number(*opening->durationMs));
    co_return ApiOk(MixPreviewStreamResult{stream, *opening->durationMs});
}

#include "dubbing_api_service.moc"
