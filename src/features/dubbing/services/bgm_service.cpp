#include "features/dubbing/services/bgm_service.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/dubbing_api_service.h"

#include <QPointer>

const AutoDisposeProvider<BgmService> bgmServiceProvider{
    "bgmServiceProvider", [](ProviderContainer &c) { return std::make_shared<BgmService>(c); }};

QCoro::Task<JobOutcome<BgmResult>> BgmService::parse(QString bgmUrl, QString bgmName,
                                                     std::optional<CancelToken> cancelToken)
{
    using Outcome = JobOutcome<BgmResult>;
    QPointer<DubbingNotifier> dubbing = &m_container.read(dubbingProvider);
    DubbingApiService &api = m_container.read(dubbingApiServiceProvider);

    if (!dubbing->editing())
        co_return Outcome::ok(std::nullopt);
    dubbing->setProcessing(true, QStringLiteral("解析音乐中..."));

    DubbingApiService::ProgressCallback onProgress = [dubbing](int percent, const QString &message) {
        if (dubbing)
            dubbing->updateProgress(percent, message);
    };
    QCoro::Task<ApiResult<BgmParseResponse>> job =
        api.parseBgm(bgmUrl, bgmName, std::move(cancelToken), std::move(onProgress));
    const ApiResult<BgmParseResponse> response = co_await job;

    if (response.isOk()) {
        const BgmResult result = BgmResult::fromResponse(response.value(), bgmUrl, bgmName);
        if (dubbing)
            dubbing->setBgmResult(result);
        co_return Outcome::ok(result);
    }
    if (dubbing)
        dubbing->setProcessing(false, QString());
    if (ApiErrorTypes::shouldRedirectToLogin(response.error().type()))
        co_return Outcome::err(response.error());
    co_return Outcome::ok(std::nullopt);
}
