/*
 * Runs the background music analysis for the editor and stores its result there. The parse request
 * goes through the dubbing API under a JobProcessing that shows progress. A success is written to
 * the dubbing notifier.
 */
#include "features/dubbing/services/bgm_service.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/dubbing/services/job_processing.h"

#include <QPointer>

const AutoDisposeProvider<BgmService> bgmServiceProvider{
    "bgmServiceProvider", [](ProviderContainer &c) { return std::make_shared<BgmService>(c); }};

QCoro::Task<JobOutcome<BgmResult>> BgmService::parse(QString bgmUrl, QString bgmName,
                                                     std::optional<CancelToken> cancelToken)
{
    using Outcome = JobOutcome<BgmResult>;
    // Held weakly because the notifier may be destroyed while the request is awaited, so it is
    // checked before the result is stored.
    QPointer<DubbingNotifier> dubbing = &m_container.read(dubbingProvider);
    DubbingApiService &api = m_container.read(dubbingApiServiceProvider);

    if (!dubbing->editing())
        co_return Outcome::ok(std::nullopt);
    const auto cancelled = [] { return Outcome::err(ApiError(ApiErrorType::requestCancelled)); };
    if (cancelToken && cancelToken->isCancelled())
        co_return cancelled();
    JobProcessing processing(dubbing, cancelToken, QStringLiteral("解析音乐中..."));
    QCoro::Task<ApiResult<BgmParseResponse>> job = api.parseBgm(bgmUrl, bgmName, cancelToken, processing.progress());
    const ApiResult<BgmParseResponse> response = co_await job;
    // A cancel seen after the answer wins over it, even over a success, so the editor is left
    // alone.
    if (processing.cancelled())
        co_return cancelled();

    if (response.isOk()) {
        const BgmResult result = BgmResult::fromResponse(response.value(), bgmUrl, bgmName);
        if (dubbing)
            dubbing->setBgmResult(result);
        co_return Outcome::ok(result);
    }
    processing.done();
    const ApiError &error = response.error();
    if (ApiErrorTypes::shouldRedirectToLogin(error.type()) || error.type() == ApiErrorType::requestCancelled)
        co_return Outcome::err(error);
    // Any other error is reported as no result, and nothing is stored.
    co_return Outcome::ok(std::nullopt);
}
