#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/providers/audio_player_notifier.h"
#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "utils/text_controller.h"

// ---- the playback bar ----

bool DubbingPageState::hasSynthesis() const
{
    return container() && DubbingSelectors::ttsResult(dubbing().state()).has_value();
}

int DubbingPageState::playerStatus() const
{
    return m_player ? int(m_player->state().status) : 0;
}

double DubbingPageState::progress() const
{
    return m_player ? m_player->state().progress() : 0.0;
}

double DubbingPageState::bufferedProgress() const
{
    return m_player ? m_player->state().bufferedProgress() : 0.0;
}

qint64 DubbingPageState::positionMs() const
{
    return m_player ? m_player->state().position / 1000 : 0;
}

qint64 DubbingPageState::totalMs() const
{
    const qint64 duration = m_player ? m_player->state().duration / 1000 : 0;
    if (duration >= 1)
        return duration;
    if (!container())
        return 0;
    const std::optional<TtsResult> tts = DubbingSelectors::ttsResult(dubbing().state());
    return tts ? tts->durationMs : 0;
}

bool DubbingPageState::isBusy() const
{
    return m_busy && m_busy->value();
}

QString DubbingPageState::formatTime(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("00:00");
    return QStringLiteral("%1:%2").arg(ms / 60000, 2, 10, QLatin1Char('0')).arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

// ---- preview control ----

QCoro::Task<> DubbingPageState::startPlayback(bool restart)
{
    // Covered by another page, or gone, the editor previews nothing.
    const WorkScopePtr owner = m_previewScope;
    if (!owner || owner->isEnded())
        co_return;
    Q_EMIT focusTaken();
    ProviderContainer &c = *container();
    const PlayerStatus status = m_player->state().status;
    bool opensPanel = false;
    if (restart || status != PlayerStatus::playing) {
        // Nothing can be voiced without a voice (a template without one, or one that did not load,
        // e.g. with the service down): the press says so instead of ending without a word, and
        // the strip asks again for the voices that failed to load, to pick one from.
        const DubbingStateEditing *editing = dubbing().editing();
        if (editing && !editing->speaker && !m_text->text().trimmed().isEmpty()) {
            toast(QStringLiteral("请先选择配音员"));
            ensureStripLoaded();
            co_return;
        }
        const bool needsWork = restart || status != PlayerStatus::paused || !m_orchestrator->pausedPreviewResumes()
            || c.read(hasPendingBgmProvider).value();
        opensPanel = !m_text->text().trimmed().isEmpty() && needsWork;
    }
    // The panel opens once the press has set its phase: the press first returns a cancelled or
    // failed phase to idle, which is no end of the work the panel is for.
    QCoro::Task<> press = m_orchestrator->togglePlay(owner, restart, m_text->text());
    if (opensPanel && !owner->isEnded()) {
        showProcessingPanel();
        updateProcessingPanel();
    }
    // A press that ended without a change of phase (a resume) closes the panel here.
    if (co_await within(owner, std::move(press)))
        updateProcessingPanel();
}

void DubbingPageState::autoPlayAfterSettingsChange()
{
    if (!m_text->text().trimmed().isEmpty())
        startPlayback(true);
}

void DubbingPageState::showProcessingPanel()
{
    m_processingShown = true;
    m_processingMessage = QStringLiteral("处理中...");
    m_processingProgress = 0;
    Q_EMIT processingChanged();
}

void DubbingPageState::closeProcessingPanel()
{
    if (!m_processingShown)
        return;
    m_processingShown = false;
    m_processingProgress = 0;
    Q_EMIT processingChanged();
}

// The panel closes itself once nothing is processing or preparing any more, or on a failure.
void DubbingPageState::updateProcessingPanel()
{
    if (!m_processingShown || !container())
        return;
    const PlaybackPhase phase = m_orchestrator->state().phase;
    const DubbingState &state = dubbing().state();
    const DubbingStateEditing *editing = std::get_if<DubbingStateEditing>(&state);
    const bool processing = editing && editing->isProcessing;
    const bool preparing = phase == PlaybackPhase::preparing;
    if (std::holds_alternative<DubbingStateError>(state) || phase == PlaybackPhase::error
        || phase == PlaybackPhase::cancelled || !(processing || preparing)) {
        closeProcessingPanel();
        return;
    }
    if (processing) {
        if (!editing->progressMessage.isEmpty())
            m_processingMessage = editing->progressMessage;
        m_processingProgress = editing->progress;
    } else {
        m_processingMessage = QStringLiteral("混音中...");
        m_processingProgress = 0;
    }
    Q_EMIT processingChanged();
}

void DubbingPageState::cancelProcessing()
{
    if (m_orchestrator)
        m_orchestrator->cancel();
    closeProcessingPanel();
}

void DubbingPageState::seekToProgress(double fraction)
{
    if (m_player)
        m_player->seekToProgress(fraction);
}
