#pragma once

#include "features/dubbing/providers/derived_value.h"
#include "shared/core/api_error.h"
#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"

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
class PlaybackOrchestrator : public QObject {
    Q_OBJECT
public:
    static constexpr int mixRetries = 2;

    explicit PlaybackOrchestrator(ProviderContainer &container, QObject *parent = nullptr);

    const PlaybackState &state() const { return m_state; }

    // Never fails: a failure inside the preparation ends in `error`.
    QCoro::Task<> togglePlay(bool restart, QString text);
    void cancel();
    void invalidateCache();
    // A press without restart on a paused preview resumes it (no work): the mix has not changed.
    bool pausedPreviewResumes() const;
    // A new mix of the last synthesis after a waveform drag or a mix setting changed. The answer is
    // a sign-in failure met on the way (for the caller's log line).
    QCoro::Task<std::optional<ApiError>> onWaveformScrollEnd();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<std::optional<ApiError>> doTogglePlay(quint64 generation);
    QCoro::Task<std::optional<ApiError>> startStreamingPreview(QString ttsId);
    QCoro::Task<std::optional<ApiError>> doStreamingPreview(QString ttsId, CancelToken token, int retriesLeft);
    void cancelProcessing();
    void cancelMixRequest();
    void setPhase(PlaybackPhase phase, std::optional<QString> message);
    void setPhaseKeepingMessage(PlaybackPhase phase);
    bool isCancelled() const { return m_state.phase == PlaybackPhase::cancelled; }

    ProviderContainer &m_container;
    std::shared_ptr<AudioPlayerNotifier> m_player;
    PlaybackState m_state;
    bool m_streamFailureShown = false;
    std::optional<CancelToken> m_processingToken;
    std::optional<CancelToken> m_mixToken;
    // Moved on by each preparation, cancel and invalidation: a superseded one never writes the phase.
    quint64 m_generation = 0;
};

// Released when nothing holds it; the busy flag keeps it once the editor has been opened.
extern const AutoDisposeProvider<PlaybackOrchestrator> playbackOrchestratorProvider;

// The editor is busy: a synthesis, music analysis or export runs, the player is loading, or the
// orchestrator prepares. Kept for the run once made.
extern const Provider<DerivedValue<bool>> isAppBusyProvider;
