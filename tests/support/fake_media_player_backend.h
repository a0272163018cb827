#pragma once

#include "shared/services/media_player_backend.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// A media player that does what it is told at once and reports it like the real one: playing,
// pausing and stopping report their state; the test drives position, length, seeks and the end.
class FakeMediaPlayerBackend final : public MediaPlayerBackend {
    Q_OBJECT
public:
    QCoro::Task<Outcome> play(QUrl source, double volume) override
    {
        calls << QStringLiteral("play");
        sources << source;
        volumes << volume;
        if (!failNextStart.isEmpty()) {
            const QString error = std::exchange(failNextStart, QString());
            Q_EMIT errorOccurred(error);
            co_return Outcome::err(error);
        }
        setPlayback(PlaybackState::Playing);
        co_return Outcome::ok(Unit{});
    }
    QCoro::Task<Outcome> resume() override
    {
        calls << QStringLiteral("resume");
        setPlayback(PlaybackState::Playing);
        co_return Outcome::ok(Unit{});
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        setPlayback(PlaybackState::Paused);
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        if (playback != PlaybackState::Stopped)
            Q_EMIT positionChanged(std::chrono::milliseconds(0));
        setPlayback(PlaybackState::Stopped);
    }
    void seek(std::chrono::milliseconds position) override
    {
        calls << QStringLiteral("seek:%1").arg(position.count());
    }
    void setLooping(bool loop) override { looping = loop; }
    void setVolume(double volume) override { volumes << volume; }
    std::optional<std::chrono::milliseconds> duration() const override { return knownDuration; }

    // Test side.
    void reportPosition(std::chrono::milliseconds p) { Q_EMIT positionChanged(p); }
    void reportDuration(std::chrono::milliseconds d) { Q_EMIT durationChanged(d); }
    void reportSeekDone() { Q_EMIT seekCompleted(); }
    void reportEnd() { Q_EMIT completed(); }
    // Only the error: the playback state is left as it was, so the player must react to the
    // error itself.
    void reportError(const QString &message) { Q_EMIT errorOccurred(message); }

    QStringList calls;
    QList<QUrl> sources;
    QList<double> volumes;
    bool looping = false;
    std::optional<std::chrono::milliseconds> knownDuration;
    QString failNextStart;
    PlaybackState playback = PlaybackState::Stopped;

private:
    void setPlayback(PlaybackState state)
    {
        if (state == playback)
            return;
        playback = state;
        Q_EMIT playbackStateChanged(state);
    }
};
