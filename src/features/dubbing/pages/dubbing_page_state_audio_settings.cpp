/*
 * Exposes the editor's mix settings. Reads come from the dubbing state. Each mix setter copies the
 * current MixParams, clamps one field and hands the whole struct back to the notifier, so the
 * fields it leaves alone keep their values. Voice speed goes through its own notifier call
 * instead. remixAfterMixParamsChange clears the orchestrator's cache and then takes the waveform
 * drag-end path.
 */
#include "features/dubbing/pages/dubbing_page_state.h"

#include "features/dubbing/providers/dubbing_notifier.h"
#include "features/dubbing/providers/playback_orchestrator.h"
#include "utils/text_controller.h"

#include <cmath>

namespace {
// Returned by reference when the state holds no mix of its own, so it has static lifetime. Its
// fields are MixParams' defaults.
const MixParams editorDefaultMix{};
} // namespace

// ---- 音频设置 ----

const MixParams &DubbingPageState::mix() const
{
    if (!container())
        return editorDefaultMix;
    const DubbingState &state = dubbing().state();
    if (const auto *editing = std::get_if<DubbingStateEditing>(&state))
        return editing->mixParams;
    // An error keeps the editing state it came from, so the sliders go on showing those values.
    if (const auto *error = std::get_if<DubbingStateError>(&state))
        return error->previousState.mixParams;
    return editorDefaultMix;
}

bool DubbingPageState::hasMixSettings() const
{
    if (!container())
        return false;
    const DubbingState &state = dubbing().state();
    return std::holds_alternative<DubbingStateEditing>(state) || std::holds_alternative<DubbingStateError>(state);
}

QString DubbingPageState::percentText(double volume)
{
    // E.g. 0.456 gives qRound(45.6) = 46.
    return QString::number(qRound(volume * 100));
}

QString DubbingPageState::gapText(int gapMs)
{
    // Whole seconds only: 2500 ms gives qRound(2.5) = 3, so "3s".
    return QString::number(qRound(gapMs / 1000.0)) + QStringLiteral("s");
}

void DubbingPageState::changeMix(MixParams params)
{
    if (!container())
        return;
    dubbing().updateMixParams(params);
}

void DubbingPageState::setVoiceVolume(double value)
{
    // Starts from what mix() shows, so outside editing or error this is the defaults.
    MixParams p = mix();
    p.voiceVolume = std::clamp(value, 0.0, 1.0);
    changeMix(p);
}

void DubbingPageState::setBgmVolume(double value)
{
    MixParams p = mix();
    p.bgmVolume = std::clamp(value, 0.0, 1.0);
    changeMix(p);
}

// E.g. 1.03 stays inside 0.8–1.2, becomes 20.6, rounds to 21 and gives 1.05; 1.5 clamps to 1.2.
void DubbingPageState::setVoiceSpeed(double value)
{
    if (!container())
        return;
    // Multiples of 0.05 only.
    dubbing().updateSpeed(std::round(std::clamp(value, 0.8, 1.2) * 20) / 20);
}

void DubbingPageState::setVoiceGapMs(int value)
{
    MixParams p = mix();
    p.voiceGapMs = std::clamp(value, 0, 30000);
    changeMix(p);
}

void DubbingPageState::setVoiceLoopMode(bool on)
{
    MixParams p = mix();
    p.voiceLoopMode = on;
    changeMix(p);
}

void DubbingPageState::setBgmVolumeDown(bool on)
{
    MixParams p = mix();
    p.bgmVolumeDown = on;
    changeMix(p);
}

QCoro::Task<> DubbingPageState::remixAfterMixParamsChange()
{
    // Without text or a synthesis result there is nothing to mix again.
    if (!container() || m_text->text().trimmed().isEmpty() || !hasSynthesis())
        co_return;
    orchestrator().invalidateCache();
    co_await onWaveformDragEnd();
}
