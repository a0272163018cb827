#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QAudioOutput;
class QMediaPlayer;

// The platform player of whole audio files (a link or a local file) under the shared music
// player. Tests use a fake; the real one wraps QMediaPlayer.
class MediaPlayerBackend : public QObject {
    Q_OBJECT
public:
    enum class PlaybackState { Stopped, Playing, Paused };
    using Outcome = Result<Unit, QString>;

    using QObject::QObject;

    // Sets the source and starts it at `volume`; completes once it plays or has failed.
    virtual QCoro::Task<Outcome> play(QUrl source, double volume) = 0;
    // Goes on with the current source.
    virtual QCoro::Task<Outcome> resume() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seek(std::chrono::milliseconds position) = 0;
    virtual void setLooping(bool loop) = 0;
    virtual void setVolume(double volume) = 0;
    // The length of the current source when known.
    virtual std::optional<std::chrono::milliseconds> duration() const = 0;

Q_SIGNALS:
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
    void playbackStateChanged(MediaPlayerBackend::PlaybackState state);
    // The end of the source was reached.
    void completed();
    void seekCompleted();
    void errorOccurred(const QString &message);
};

// QMediaPlayer with a QAudioOutput, made at the first play: making them starts the platform's
// media framework and sound server connection (threads, plugins, several MB), which a run that
// plays nothing never needs.
class QtMediaPlayerBackend final : public MediaPlayerBackend {
    Q_OBJECT
public:
    explicit QtMediaPlayerBackend(QObject *parent = nullptr);
    ~QtMediaPlayerBackend() override;

    QCoro::Task<Outcome> play(QUrl source, double volume) override;
    QCoro::Task<Outcome> resume() override;
    void pause() override;
    void stop() override;
    void seek(std::chrono::milliseconds position) override;
    void setLooping(bool loop) override;
    void setVolume(double volume) override;
    std::optional<std::chrono::milliseconds> duration() const override;
    // Whether the platform player has been made (at the first play).
    bool hasPlatformPlayer() const { return m_player != nullptr; }

Q_SIGNALS:
    // Internal: a start has played or failed (empty text: it plays).
    void startSettled(const QString &error);

private:
    QCoro::Task<Outcome> awaitStart();
    // Ends the start being awaited with `error` (empty: it plays), at most once per start.
    void settleStart(const QString &error);
    // The platform player, made now when it is not yet.
    QMediaPlayer &player();

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    double m_volume = 1.0;
    bool m_looping = false;
    std::optional<qint64> m_seekTarget;
    bool m_starting = false;
};

extern const Provider<MediaPlayerBackend> mediaPlayerBackendProvider;
