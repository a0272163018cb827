#pragma once

#include "shared/services/media_player_backend.h"

class QAudioOutput;
class QMediaPlayer;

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
