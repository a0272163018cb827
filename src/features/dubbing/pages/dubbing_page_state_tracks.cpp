/*
 * Exposes the editor's voice and music waveform tracks to the page, read from the dubbing state,
 * and turns waveform drags into mix changes and a re-mix. Each getter gives an empty list, an
 * empty name or zero when there is no container or the state holds no matching result. A drag
 * starts by invalidating the orchestrator's cached preview. A delay or start change writes the mix
 * parameters and then starts a re-mix owned by the preview scope.
 */
#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "utils/logger.h"

namespace {

// Copies each int peak into a QVariantList for the page; an empty list gives an empty result.
QVariantList editorPeaks(const QList<int> &peaks)
{
    QVariantList out;
    out.reserve(peaks.size());
    for (const int p : peaks)
        out.append(p);
    return out;
}
} // namespace

// ---- the waveform tracks ----

bool DubbingPageState::showWaveforms() const
{
    // Both tracks show only when the state holds a synthesis and an analysed music, so a voice
    // alone shows no waveforms.
    return container() && DubbingSelectors::ttsResult(dubbing().state())
        && DubbingSelectors::bgmResult(dubbing().state());
}

QString DubbingPageState::musicName() const
{
    if (!container())
        return {};
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? bgm->bgmName : QString();
}

QVariantList DubbingPageState::voicePeaks() const
{
    if (!container())
        return {};
    const std::optional<TtsResult> tts = DubbingSelectors::ttsResult(dubbing().state());
    return tts ? editorPeaks(tts->peaks) : QVariantList();
}

QVariantList DubbingPageState::musicPeaks() const
{
    if (!container())
        return {};
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? editorPeaks(bgm->peaks) : QVariantList();
}

int DubbingPageState::voicePeaksPerSecond() const
{
    if (!container())
        return 0;
    const std::optional<TtsResult> tts = DubbingSelectors::ttsResult(dubbing().state());
    return tts ? tts->peaksPerSecond : 0;
}

int DubbingPageState::musicPeaksPerSecond() const
{
    if (!container())
        return 0;
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? bgm->peaksPerSecond : 0;
}

int DubbingPageState::musicDurationMs() const
{
    if (!container())
        return 0;
    const std::optional<BgmResult> bgm = DubbingSelectors::bgmResult(dubbing().state());
    return bgm ? bgm->durationMs : 0;
}

// Drops the cached preview as the drag begins; with no orchestrator nothing happens.
void DubbingPageState::waveformDragStart()
{
    if (m_orchestrator)
        m_orchestrator->invalidateCache();
}

void DubbingPageState::voiceDelayChanged(int delayMs)
{
    // The music start is passed as none, so only the voice delay goes to copyWith.
    updateDelayToMixParams(delayMs, std::nullopt);
    // The task returned by onWaveformDragEnd is dropped here without being awaited.
    onWaveformDragEnd();
}

void DubbingPageState::bgmStartChanged(int startMs)
{
    updateDelayToMixParams(std::nullopt, startMs);
    onWaveformDragEnd();
}

void DubbingPageState::removeBgm()
{
    if (!m_orchestrator)
        return;
    // The cached preview is invalidated before the music leaves the dubbing state.
    m_orchestrator->invalidateCache();
    dubbing().removeBgm();
}

void DubbingPageState::updateDelayToMixParams(std::optional<int> voiceDelayMs, std::optional<int> bgmStartMs)
{
    // Without a container, or outside the editing state, a drag leaves the mix untouched.
    if (!container() || !dubbing().editing())
        return;
    changeMix(mix().copyWith(voiceDelayMs, bgmStartMs));
}

QCoro::Task<> DubbingPageState::onWaveformDragEnd()
{
    // The new mix is the editor's preview: it ends with the editor, or when a page covers it.
    const WorkScopePtr owner = m_previewScope;
    // A missing or ended preview scope means its editor is gone, so no re-mix is started.
    if (!owner || owner->isEnded())
        co_return;
    QCoro::Task<std::optional<ApiError>> remixing = m_orchestrator->onWaveformScrollEnd(owner);
    // The outer optional is empty when the scope ended before the re-mix finished; only an inner
    // error is logged.
    const std::optional<std::optional<ApiError>> failure = co_await within(owner, std::move(remixing));
    if (failure && *failure)
        appLog().w(QStringLiteral("[WaveformScrollMixin] Error on drag end: ") + (*failure)->text());
}
