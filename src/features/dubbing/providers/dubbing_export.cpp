// The export of DubbingNotifier: the job, its progress in the state, and the recovery from a
// synthesis or music that the service no longer holds.

#include "features/dubbing/providers/dubbing_notifier.h"

#include "features/dubbing/services/bgm_service.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/dubbing/services/tts_service.h"
#include "features/profile/providers/profile_notifier.h"

#include <QPointer>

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

    QPointer<DubbingNotifier> self(this);
    const quint64 generation = m_generation;
    // Another editor (reset or initEditing) took over while we waited: leave its state alone.
    auto superseded = [&] { return !self || self->m_generation != generation; };

    DubbingStateEditing attempt = *editing;
    for (int recoveriesLeft = kRecoveries;; --recoveriesLeft) {
        setState(DubbingStateExporting{ExportStep::mixing, 0,
                                       recoveriesLeft >= kRecoveries ? QStringLiteral("准备中...")
                                                                     : QStringLiteral("重新准备中..."),
                                       std::nullopt});
        DubbingApiService::ExportProgressCallback onProgress = [self, generation](const ExportProgressEvent &event) {
            if (self && self->m_generation == generation)
                self->setState(DubbingStateExporting{event.step, event.percent, event.message, event.detail});
        };
        const std::optional<QString> bgmId =
            attempt.bgmResult ? std::optional<QString>(attempt.bgmResult->bgmId) : std::nullopt;
        QCoro::Task<ApiResult<ExportDoneEvent>> job = m_api.exportDubbing(
            attempt.ttsResult->ttsId, bgmId, attempt.mixParams, title, attempt.draftId, std::move(onProgress));
        const ApiResult<ExportDoneEvent> result = co_await job;
        if (superseded())
            co_return std::nullopt;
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
        if (voiceExpired) {
            const std::shared_ptr<TtsService> tts = m_container.watch(ttsServiceProvider);
            QCoro::Task<JobOutcome<Synthesis>> redo = tts->synthesize();
            const JobOutcome<Synthesis> outcome = co_await redo;
            if (outcome.isErr())
                co_return outcome.error();
            recovered = outcome.value().has_value();
        } else {
            const std::shared_ptr<BgmService> bgm = m_container.watch(bgmServiceProvider);
            QCoro::Task<JobOutcome<BgmResult>> redo =
                bgm->parse(attempt.bgmResult->bgmUrl, attempt.bgmResult->bgmName);
            const JobOutcome<BgmResult> outcome = co_await redo;
            if (outcome.isErr())
                co_return outcome.error();
            recovered = outcome.value().has_value();
        }
        if (superseded())
            co_return std::nullopt;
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
