// The export of DubbingNotifier: the job, its progress in the state, and the recovery from a
// synthesis or music that the service no longer holds.

#include "features/dubbing/providers/dubbing_notifier.h"

#include "features/dubbing/services/bgm_service.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/dubbing/services/tts_service.h"
#include "features/profile/providers/profile_notifier.h"

namespace {
constexpr int kRecoveries = 2;
}

QCoro::Task<std::optional<ApiError>> DubbingNotifier::exportDubbing(QString title)
{
    if (const auto *error = std::get_if<DubbingStateError>(&m_state))
        setState(DubbingStateEditing(error->previousState));
    const DubbingStateEditing *editing = this->editing();
    if (!editing)
        co_return std::nullopt; // exporting already, finished, or not editing at all
    if (!editing->ttsResult) {
        setState(DubbingStateError{QStringLiteral("请先合成语音"), *editing, std::nullopt});
        co_return std::nullopt;
    }

    // The export is this dubbing's: once another editor took over (reset or initEditing), nothing
    // of it reaches the state.
    const WorkScopePtr dubbing = m_dubbing;

    DubbingStateEditing attempt = *editing;
    for (int recoveriesLeft = kRecoveries;; --recoveriesLeft) {
        setState(DubbingStateExporting{ExportStep::mixing, 0,
                                       recoveriesLeft >= kRecoveries ? QStringLiteral("准备中...")
                                                                     : QStringLiteral("重新准备中..."),
                                       std::nullopt});
        DubbingApiService::ExportProgressCallback onProgress = [this, dubbing](const ExportProgressEvent &event) {
            if (!dubbing->isEnded())
                setState(DubbingStateExporting{event.step, event.percent, event.message, event.detail});
        };
        const std::optional<QString> bgmId =
            attempt.bgmResult ? std::optional<QString>(attempt.bgmResult->bgmId) : std::nullopt;
        QCoro::Task<ApiResult<ExportDoneEvent>> job = m_api.exportDubbing(
            attempt.ttsResult->ttsId, bgmId, attempt.mixParams, title, attempt.draftId, std::move(onProgress));
        const std::optional<ApiResult<ExportDoneEvent>> answer = co_await within(dubbing, std::move(job));
        if (!answer)
            co_return std::nullopt;
        const ApiResult<ExportDoneEvent> &result = *answer;
        if (result.isOk()) {
            setState(DubbingStateExportCompleted{result.value().workId});
            refreshProfileLater();
            co_return std::nullopt;
        }

        const ApiError failure = result.error();
        // Cancelled (the session ended under it): no outcome, and nothing to say; the editor is
        // back to what it exported.
        if (failure.type() == ApiErrorType::requestCancelled) {
            setState(attempt);
            co_return std::nullopt;
        }
        auto fail = [&] {
            setState(DubbingStateError{failure.text(), attempt, ApiErrorTypes::type(failure.type())});
        };
        const bool voiceExpired = failure.type() == ApiErrorType::ttsCacheExpired;
        const bool musicExpired = failure.type() == ApiErrorType::bgmCacheExpired && attempt.bgmResult;
        if (recoveriesLeft <= 0 || (!voiceExpired && !musicExpired)) {
            fail();
            co_return std::nullopt;
        }

        // The recovery runs in the editing case, showing its own progress.
        setState(attempt);
        bool recovered = false;
        // Redone for this dubbing only: the next editor's state never receives it.
        if (voiceExpired) {
            const std::shared_ptr<TtsService> tts = m_container.watch(ttsServiceProvider);
            QCoro::Task<JobOutcome<Synthesis>> redo = tts->synthesize(dubbing->token());
            const std::optional<JobOutcome<Synthesis>> outcome = co_await within(dubbing, std::move(redo));
            if (!outcome)
                co_return std::nullopt;
            if (outcome->isErr())
                co_return outcome->error();
            recovered = outcome->value().has_value();
        } else {
            const std::shared_ptr<BgmService> bgm = m_container.watch(bgmServiceProvider);
            QCoro::Task<JobOutcome<BgmResult>> redo =
                bgm->parse(attempt.bgmResult->bgmUrl, attempt.bgmResult->bgmName, dubbing->token());
            const std::optional<JobOutcome<BgmResult>> outcome = co_await within(dubbing, std::move(redo));
            if (!outcome)
                co_return std::nullopt;
            if (outcome->isErr())
                co_return outcome->error();
            recovered = outcome->value().has_value();
        }
        const DubbingStateEditing *now = this->editing();
        if (!recovered || !now) {
            fail();
            co_return std::nullopt;
        }
        attempt = *now;
    }
}

void DubbingNotifier::refreshProfileLater()
{
    // Not awaited: the quota shown catches up on its own; refreshProfile never fails loudly.
    m_container.read(profileProvider).refreshProfile();
}
