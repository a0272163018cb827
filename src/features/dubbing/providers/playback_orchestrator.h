#pragma once

#include "features/dubbing/providers/derived_value.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"
#include "shared/core/work_scope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AudioPlayerNotifier;

enum class PlaybackPhase { idle, preparing, playing, cancelled, error };
QString playbackPhaseName(PlaybackPhase phase); // "PlaybackPhase.preparing"

struct PlaybackState {
    PlaybackPhase phase = PlaybackPhase::idle;
    std::optional<QString> errorMessage;

    friend bool operator==(const PlaybackState &, const PlaybackState &) = default;
};

// Decides what a press of the preview needs: pause or resume, replay the held mix, a new mix of the
// last synthesis, or analysis of new music and a synthesis first; streams the mix into the player,
// retries expired caches and can be cancelled at any time.
//
// The preview belongs to its owner (the editor while no page covers it): each preparation runs
// within a child of the owner's scope, its requests under that scope's token. A new preparation,
// `cancel`, `invalidateCache` and the owner's end each end the preparation under way: its requests
// are cancelled, nothing of it resumes, plays or is recorded, and it says nothing.
class PlaybackOrchestrator : public QObject {
    Q_OBJECT
public:
    static constexpr int mixRetries = 2;

    explicit PlaybackOrchestrator(ProviderContainer &container, QObject *parent = nullptr);
    ~PlaybackOrchestrator() override;

    const PlaybackState &state() const { return m_state; }

    // Never fails: a failure inside the preparation ends in `error`.
    QCoro::Task<> togglePlay(WorkScopePtr owner, bool restart, QString text);
    void cancel();
    void invalidateCache();
    // A press without restart on a paused preview resumes it (no work): the mix has not changed.
    bool pausedPreviewResumes() const;
    // A new mix of the last synthesis after a waveform drag or a mix setting changed. The answer is
    // a sign-in failure met on the way (for the caller's log line).
    QCoro::Task<std::optional<ApiError>> onWaveformScrollEnd(WorkScopePtr owner);

Q_SIGNALS:
    void stateChanged();

private:
    // The preparation that now owns the preview, within `owner`; the one before it ends.
    WorkScopePtr beginPreparation(const WorkScopePtr &owner);
    // Ends the preparation under way (if any) for `cancel` and `invalidateCache`, which set the
    // phase themselves. True when one was under way.
    bool endPreparation();
    // A press needs more than a replay: music to analyse, a new mix, or no mix held.
    bool needsWork() const;
    void replayCachedAudio();
    QCoro::Task<std::optional<ApiError>> doTogglePlay(WorkScopePtr preparation);
    QCoro::Task<std::optional<ApiError>> startStreamingPreview(WorkScopePtr preparation, QString ttsId);
    QCoro::Task<std::optional<ApiError>> doStreamingPreview(WorkScopePtr preparation, QString ttsId, int retriesLeft);
    void setPhase(PlaybackPhase phase, std::optional<QString> message);
    void setPhaseKeepingMessage(PlaybackPhase phase);

    ProviderContainer &m_container;
    std::shared_ptr<AudioPlayerNotifier> m_player;
    PlaybackState m_state;
    bool m_streamFailureShown = false;
    // From one preparation to the next; its token guards the music analysis, the synthesis and the
    // mix request (with their retries) it starts.
    WorkScopePtr m_preparation;
};

// Released when nothing holds it; the busy flag keeps it once the editor has been opened.
extern const AutoDisposeProvider<PlaybackOrchestrator> playbackOrchestratorProvider;

// The editor is busy: a synthesis, music analysis or export runs, the player is loading, or the
// orchestrator prepares. Kept for the run once made.
extern const Provider<DerivedValue<bool>> isAppBusyProvider;
