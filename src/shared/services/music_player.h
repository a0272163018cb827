#pragma once

#include "shared/core/provider_container.h"
#include "shared/services/media_player_backend.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct MusicPlayerState {
    std::optional<QString> url; // the link or local path last given to play
    std::chrono::milliseconds maxDuration{0};
    std::chrono::milliseconds curDuration{0};
    bool loop = false;
    bool isLoaded = true; // false from a new play until the player reports a completed seek
    double volume = 1.0;  // applied to every new play
    bool isPlaying = false;
    bool isPaused = false;

    // Position over length in whole milliseconds, within 0..1; 0 while the length is under 1 ms.
    double progress() const;

    friend bool operator==(const MusicPlayerState &, const MusicPlayerState &) = default;
};

// The one application-wide player of whole audio files: previews in the catalogue lists and the
// work player. Starting a preview replaces whatever was playing; pages stop it when they leave.
class MusicPlayer : public QObject {
    Q_OBJECT
public:
    using Outcome = MediaPlayerBackend::Outcome;

    explicit MusicPlayer(std::shared_ptr<MediaPlayerBackend> backend, QObject *parent = nullptr);
    ~MusicPlayer() override;

    const MusicPlayerState &state() const { return m_state; }

    // Resumes when `url` is the current one with a position; otherwise starts it from zero. A
    // failure of the player (a link that cannot be opened, a missing file) comes back as an error
    // text with `isPlaying` false; the caller tells the user.
    QCoro::Task<Outcome> play(QString url, bool isLocal = false, bool loop = false);
    // The state follows through the player's events.
    QCoro::Task<> stop();
    QCoro::Task<> pause();
    QCoro::Task<> seek(std::chrono::milliseconds position);
    void changeLoop();
    void setVolume(double volume);

    // The source a link or path is played from. Links are read tolerantly: characters that must
    // be encoded are, and an encoding already present is kept rather than encoded twice.
    static QUrl sourceOf(const QString &url, bool isLocal);

Q_SIGNALS:
    void stateChanged();

private:
    void onCompleted();
    void update(const std::function<void(MusicPlayerState &)> &change);

    std::shared_ptr<MediaPlayerBackend> m_backend;
    MusicPlayerState m_state;
};

extern const Provider<MusicPlayer> musicPlayerProvider;
