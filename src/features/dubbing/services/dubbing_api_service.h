#pragma once

#include "features/dubbing/models/dubbing_jobs.h"
#include "features/dubbing/models/mix_params.h"
#include "features/dubbing/services/mix_preview_stream.h"
#include "features/dubbing/services/sse_stream_reader.h"
#include "shared/core/api_error.h"
#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ApiClient;

// The one client of the service's dubbing jobs. Synthesis, music analysis and export answer
// with an event stream that is read as it arrives and ends in one result; the mix preview
// answers with the audio itself, handed on piece by piece. Every call gives an ApiResult.
class DubbingApiService {
public:
    using ProgressCallback = SseStreamJob::ProgressCallback;
    using ExportProgressCallback = std::function<void(const ExportProgressEvent &event)>;

    static constexpr auto ttsPath = "/api/v1/dubbing/tts";
    static constexpr auto bgmPath = "/api/v1/dubbing/bgm";
    static constexpr auto exportPath = "/api/v1/dubbing/export";
    static constexpr auto mixPreviewPath = "/api/v1/dubbing/mix-preview";
    // Jobs may think for a while between two events.
    static constexpr std::chrono::milliseconds receiveTimeout{30000};

    explicit DubbingApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<TtsResponse>> synthesizeTts(QString ssml, int speakerId, int sampleRate,
                                                      std::optional<CancelToken> cancelToken = {},
                                                      ProgressCallback onProgress = {});
    QCoro::Task<ApiResult<BgmParseResponse>> parseBgm(QString bgmUrl, QString bgmName,
                                                      std::optional<CancelToken> cancelToken = {},
                                                      ProgressCallback onProgress = {});
    // An export cannot be cancelled once sent.
    QCoro::Task<ApiResult<ExportDoneEvent>> exportDubbing(QString ttsId, std::optional<QString> bgmId,
                                                          MixParams params, QString title,
                                                          std::optional<QString> draftId,
                                                          ExportProgressCallback onProgress = {});
    // Completes as soon as the answer's headers are in; the audio follows on the stream.
    QCoro::Task<ApiResult<MixPreviewStreamResult>> mixPreviewStream(QString ttsId, std::optional<QString> bgmId,
                                                                    MixParams params,
                                                                    std::optional<CancelToken> cancelToken = {});

private:
    template<typename T>
    QCoro::Task<ApiResult<T>> runEventJob(SseStreamJob job, JsonRead<T> (*readDone)(const QJsonObject &));

    ApiClient &m_client;
};

extern const Provider<DubbingApiService> dubbingApiServiceProvider;
