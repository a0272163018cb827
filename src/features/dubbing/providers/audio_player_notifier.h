#pragma once

#include "features/dubbing/services/audio_player_service.h"
#include "shared/core/provider_container.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class MixPreviewStream;

// What the editor sees of the preview player. Durations in microseconds.
struct AudioPlayerState {
    PlayerStatus status = PlayerStatus::idle;
    qint64 position = 0;
    qint64 duration = 0;
    qint64 bufferedDuration = 0;
    double volume = 1.0;
    std::optional<QString> error;

    // Whole milliseconds of position (or buffered) over those of the duration, clamped to 0..1.
    double progress() const;
    double bufferedProgress() const;
    QString toString() const;

    friend bool operator==(const AudioPlayerState &, const AudioPlayerState &) = default;
};

// Mirrors the preview player's signals into one state and forwards the editor's commands, after
// first putting into the state what the user should see at once.
class AudioPlayerNotifier : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayerNotifier(AudioPlayerService &service, QObject *parent = nullptr);

    const AudioPlayerState &state() const { return m_state; }

    void playStream(std::shared_ptr<MixPreviewStream> stream, int durationMs);
    // With `notify` false the notifier sets nothing itself (the editor's own teardown); the
    // service's status and position events still arrive.
    void stop(bool disposeSource = false, bool notify = true);
    void replay();
    void pause();
    void resume();
    void seekToProgress(double fraction);
    void resetBufferedProgress();
    // True while the player holds the last preview, also while it still arrives.
    bool hasCachedAudio() const { return m_service.hasCachedAudio(); }
    // The player holds a preview whose stream failed: what arrived still plays, then it fails.
    bool holdsCutPreview() const { return m_service.hasSource() && m_service.failure().has_value(); }

Q_SIGNALS:
    void stateChanged();

private:
    template<typename T>
    static bool assign(T &field, const T &value);
    bool clearError();
    void notifyIf(bool changed);
    // The status `loading` without an error, then `start`; its failure becomes the status `error`.
    void startWith(const std::function<std::optional<QString>()> &start);

    AudioPlayerService &m_service;
    AudioPlayerState m_state;
    std::optional<qint64> m_playStartMs; // for the time to the first audible moment
};

// Made when first watched, gone when nothing holds it; the service lives on.
extern const AutoDisposeProvider<AudioPlayerNotifier> audioPlayerProvider;
