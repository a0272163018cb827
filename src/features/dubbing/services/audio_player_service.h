#pragma once

#include "app/audio_engine.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class FrameTicker;
class MixPreviewStream;

enum class PlayerStatus { idle, loading, playing, paused, stopped, error };
QString playerStatusName(PlayerStatus status); // "PlayerStatus.playing"

// Plays the editor's mix preview while its bytes arrive, on one buffer-stream source of the audio
// engine (the cached audio), and reports status, position, duration and buffered length as
// signals (durations in microseconds). The cached audio can be played again without a request.
class AudioPlayerService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxPreviewBytes = 209715200;

    AudioPlayerService(AudioEngine &engine, FrameTicker &ticker, QObject *parent = nullptr);
    ~AudioPlayerService() override;

    // Started once the source is open, the instance waits for audio and the bytes are read; the
    // engine's refusal comes back as its text (the status is then `error`).
    std::optional<QString> playStream(std::shared_ptr<MixPreviewStream> stream, int durationMs);
    // A stop during reception marks the end of what arrived, so a replay of it ends.
    void stop(bool disposeSource = false);
    std::optional<QString> replay();
    void pause();
    void resume();
    void seek(qint64 positionUs);
    void seekToProgress(double fraction);
    void dispose();

    // The source exists (possibly a preview cut short).
    bool hasSource() const { return m_source != 0; }
    // The source holds a whole preview: its stream reached its end.
    bool hasCompleteAudio() const { return m_source != 0 && m_complete; }
    // The source holds the last preview, whole or still arriving; one cut short (stopped during
    // reception, or its stream failed) does not count, as replaying it would end early.
    bool hasCachedAudio() const { return m_source != 0 && (m_complete || m_receiving); }

    PlayerStatus status() const { return m_status; }
    // Why the last preview's stream failed, until the next play or stop.
    const std::optional<QString> &failure() const { return m_failure; }
    qint64 positionUs() const { return m_position; }
    qint64 durationUs() const { return m_duration; }
    qint64 bufferedDurationUs() const { return m_buffered; }

Q_SIGNALS:
    void statusChanged(PlayerStatus status);
    void positionChanged(qint64 us);
    void durationChanged(qint64 us);
    void bufferedDurationChanged(qint64 us);

private:
    void handleStreamData(const QByteArray &chunk);
    void handleStreamDone();
    void handleStreamError(const ApiError &error);
    void handleBuffering(bool isBuffering, AudioEngine::Handle handle, double seconds);
    void handlePlaybackEnded(AudioEngine::SourceId source);
    void cancelDataSubscription();
    void startPositionUpdater();
    void stopPositionUpdater();
    void onPositionFrame();
    void setStatus(PlayerStatus status);
    void setPosition(qint64 us);
    void setDuration(qint64 us);
    void setBuffered(qint64 us);

    AudioEngine &m_engine;
    FrameTicker &m_ticker;
    AudioEngine::SourceId m_source = 0;
    AudioEngine::Handle m_playHandle = 0;
    std::shared_ptr<MixPreviewStream> m_stream;
    QPointer<QObject> m_dataSubscription; // the connections to the byte stream
    bool m_endSubscribed = false;
    bool m_receiving = false;
    std::optional<QString> m_failure;
    bool m_complete = false;
    qint64 m_receivedBytes = 0;
    int m_frameCallback = 0;
    bool m_positionUpdating = false;
    bool m_userPaused = false;
    PlayerStatus m_status = PlayerStatus::idle;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    qint64 m_buffered = 0;
};

// The one instance for the container's life. The first preview without an output device says so.
extern const Provider<AudioPlayerService> audioPlayerServiceProvider;
