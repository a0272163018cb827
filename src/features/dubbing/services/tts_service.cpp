/*
 * Runs one synthesis in a fixed order: it checks the editing state and the token, copies the text
 * and speaker, shows the panel, validates the SSML and awaits the event-stream job. It then sorts
 * the result into a stored success, an Err to pass up, or a toast.
 */
#include "features/dubbing/services/tts_service.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/dubbing/services/job_processing.h"
#include "shared/services/toaster.h"
#include "utils/ssml_converter.h"

#include <QPointer>

// Auto-dispose: each read while nothing holds it builds a fresh service.
const AutoDisposeProvider<TtsService> ttsServiceProvider{
    "ttsServiceProvider", [](ProviderContainer &c) { return std::make_shared<TtsService>(c); }};

QCoro::Task<JobOutcome<Synthesis>> TtsService::synthesize(std::optional<CancelToken> cancelToken)
{
    using Outcome = JobOutcome<Synthesis>;
    // Everything is taken now: the service may be released while the job runs.
    QPointer<DubbingNotifier> dubbing = &m_container.read(dubbingProvider);
    DubbingApiService &api = m_container.read(dubbingApiServiceProvider);
    // The toaster is held through a shared handle, so it outlives the awaits below even if its
    // provider is released.
    const std::shared_ptr<Toaster> toaster = m_container.handle(toasterProvider);

    const DubbingStateEditing *editing = dubbing->editing();
    if (!editing || editing->text.isEmpty() || !editing->speaker)
        co_return Outcome::ok(std::nullopt);
    // The token is checked before the panel is shown, so a call that is already cancelled shows
    // nothing.
    const auto cancelled = [] { return Outcome::err(ApiError(ApiErrorType::requestCancelled)); };
    if (cancelToken && cancelToken->isCancelled())
        co_return cancelled();
    // What the synthesis is made from, whatever is typed while it runs.
    const DubbingStateEditing madeFrom = *editing;
    const QString text = madeFrom.text;
    const Speaker speaker = *madeFrom.speaker;

    JobProcessing processing(dubbing, cancelToken, QStringLiteral("语音合成中..."));
    const QString ssml = SSMLConverter::toSSML(text);
    if (!SSMLConverter::isValidSSML(ssml)) {
        processing.done();
        toaster->showFor(QStringLiteral("文本包含特殊字符（如 < >），请修改后重试"), refusedTextToastDuration);
        co_return Outcome::ok(std::nullopt);
    }
    QCoro::Task<ApiResult<TtsResponse>> job =
        api.synthesizeTts(ssml, speaker.id, speaker.maxSampleRate, cancelToken, processing.progress());
    const ApiResult<TtsResponse> response = co_await job;
    // The token is checked even when the response is Ok, so a result that arrives after a cancel
    // never reaches the editor.
    if (processing.cancelled())
        co_return cancelled();

    if (response.isOk()) {
        const TtsResult result = TtsResult::fromResponse(response.value());
        if (dubbing)
            dubbing->setTtsResult(result); // ignored when the editor left the editing case meanwhile
        co_return Outcome::ok(Synthesis{result, TtsSnapshot::of(madeFrom, result.ttsId)});
    }
    // The panel goes before any toast or Err, on every failure path.
    processing.done();
    const ApiError &error = response.error();
    // The session ended under it: said by nobody.
    if (ApiErrorTypes::shouldRedirectToLogin(error.type()) || error.type() == ApiErrorType::requestCancelled)
        co_return Outcome::err(error);
    const QString shown = error.text();
    // For example, a 30-character message stays for 2000 ms and a 31-character one for 5000 ms.
    toaster->showFor(shown, shown.size() <= shortFailureLength ? shortFailureToastDuration : longFailureToastDuration);
    co_return Outcome::ok(std::nullopt);
}
