#pragma once

#include "shared/core/provider_container.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The platform player of whole audio files (a link or a local file) under the shared music
// player. Tests use a fake; the real one (QtMediaPlayerBackend) wraps QMediaPlayer in the sound
// module, loaded by the provider's first read.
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

extern const Provider<MediaPlayerBackend> mediaPlayerBackendProvider;
