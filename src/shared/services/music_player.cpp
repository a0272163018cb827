/*
 * Keeps the shared music player's state and drives one backend. Every backend signal and every
 * command goes through update(), which changes a copy of the state and emits stateChanged only
 * when the copy differs. play() resumes when the same URL is part-way through; otherwise it stops,
 * resets the state and starts the new source. At the end of a source, a looping one is rewound and
 * resumed and any other is stopped.
 */
#include "shared/services/music_player.h"

#include "utils/logger.h"

#include <QPointer>

#include <algorithm>

const Provider<MusicPlayer> musicPlayerProvider{"musicPlayerProvider", [](ProviderContainer &c) {
    return std::make_shared<MusicPlayer>(c.handle(mediaPlayerBackendProvider));
}};

namespace {
// The player prints its own lines, unfiltered, outside the application logger.
void print(const QString &line)
{
    appLog().console(QStringLiteral("miravo"), line);
}
} // namespace

double MusicPlayerState::progress() const
{
    // A length of zero or below (not known yet) gives 0. Otherwise 30000 of 120000 ms gives 0.25,
    // kept within 0..1.
    if (maxDuration.count() < 1)
        return 0.0;
    return std::clamp(double(curDuration.count()) / double(maxDuration.count()), 0.0, 1.0);
}

MusicPlayer::MusicPlayer(std::shared_ptr<MediaPlayerBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
    MediaPlayerBackend *b = m_backend.get();
    connect(b, &MediaPlayerBackend::positionChanged, this,
            [this](std::chrono::milliseconds p) { update([p](MusicPlayerState &s) { s.curDuration = p; }); });
    connect(b, &MediaPlayerBackend::durationChanged, this,
            [this](std::chrono::milliseconds d) { update([d](MusicPlayerState &s) { s.maxDuration = d; }); });
    connect(b, &MediaPlayerBackend::playbackStateChanged, this, [this](MediaPlayerBackend::PlaybackState playback) {
        update([playback](MusicPlayerState &s) {
            s.isPlaying = playback == MediaPlayerBackend::PlaybackState::Playing;
            s.isPaused = playback == MediaPlayerBackend::PlaybackState::Paused;
            // Rewinding on stop is what makes the next play of the same URL start over instead of
            // resuming.
            if (playback == MediaPlayerBackend::PlaybackState::Stopped)
                s.curDuration = std::chrono::milliseconds(0);
        });
    });
    connect(b, &MediaPlayerBackend::completed, this, &MusicPlayer::onCompleted);
    connect(b, &MediaPlayerBackend::seekCompleted, this,
            [this] { update([](MusicPlayerState &s) { s.isLoaded = true; }); });
    connect(b, &MediaPlayerBackend::errorOccurred, this, [this](const QString &message) {
        print(QStringLiteral("[MusicPlayer] error: ") + message);
        // An error only clears isPlaying; the URL and the position stay.
        update([](MusicPlayerState &s) { s.isPlaying = false; });
    });
}

MusicPlayer::~MusicPlayer()
{
    // The subscriptions end before the player goes.
    if (m_backend)
        m_backend->disconnect(this);
}

void MusicPlayer::update(const std::function<void(MusicPlayerState &)> &change)
{
    MusicPlayerState next = m_state;
    change(next);
    // A signal that repeats the current value, such as the same position twice, emits nothing.
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT stateChanged();
}

QUrl MusicPlayer::sourceOf(const QString &url, bool isLocal)
{
    if (isLocal)
        return QUrl::fromLocalFile(url);
    // Tolerant parsing fixes small mistakes in a link, such as spaces, instead of rejecting it.
    return QUrl(url, QUrl::TolerantMode);
}

QCoro::Task<MusicPlayer::Outcome> MusicPlayer::play(QString url, bool isLocal, bool loop)
{
    // The player may be deleted while a co_await waits; the guard is checked after each one before
    // the state is touched.
    QPointer<MusicPlayer> self(this);
    // The same URL with a position other than 0 resumes the source the backend still holds;
    // nothing is reset and `loop` is not applied.
    if (m_state.url == url && m_state.curDuration.count() != 0) {
        print(QStringLiteral("[MusicPlayer] resume: ") + url);
        co_return co_await m_backend->resume();
    }

    print(QStringLiteral("[MusicPlayer] play: %1 (isLocal=%2, loop=%3, replay=false)")
              .arg(url, isLocal ? QStringLiteral("true") : QStringLiteral("false"),
                   loop ? QStringLiteral("true") : QStringLiteral("false")));
    co_await stop();
    if (!self)
        co_return Outcome::err(QStringLiteral("player released"));
    update([&](MusicPlayerState &s) {
        s.url = url;
        s.maxDuration = std::chrono::milliseconds(0);
        s.curDuration = std::chrono::milliseconds(0);
        s.loop = loop;
        s.isLoaded = false;
        // isPlaying is set before the start so the state shows playing at once; a failed start
        // clears it again.
        s.isPlaying = true;
    });
    m_backend->setLooping(loop);

    const Outcome started = co_await m_backend->play(sourceOf(url, isLocal), m_state.volume);
    if (!self)
        co_return started;
    if (started.isErr()) {
        update([](MusicPlayerState &s) { s.isPlaying = false; });
        co_return started;
    }
    // If no durationChanged came during the start, the length is read from the backend once; an
    // unknown length leaves 0.
    if (m_state.maxDuration.count() == 0) {
        if (const auto duration = m_backend->duration())
            update([&](MusicPlayerState &s) { s.maxDuration = *duration; });
    }
    co_return started;
}

QCoro::Task<> MusicPlayer::stop()
{
    m_backend->stop();
    co_return;
}

QCoro::Task<> MusicPlayer::pause()
{
    m_backend->pause();
    co_return;
}

QCoro::Task<> MusicPlayer::seek(std::chrono::milliseconds position)
{
    m_backend->seek(position);
    update([position](MusicPlayerState &s) { s.curDuration = position; });
    co_return;
}

void MusicPlayer::changeLoop()
{
    update([](MusicPlayerState &s) { s.loop = !s.loop; });
    m_backend->setLooping(m_state.loop);
}

void MusicPlayer::setVolume(double volume)
{
    update([volume](MusicPlayerState &s) { s.volume = volume; });
    m_backend->setVolume(volume);
}

void MusicPlayer::onCompleted()
{
    // Looping is also done here: at the end, a looping source is rewound and resumed, and the
    // outcome of the resume is never checked.
    if (m_state.loop) {
        m_backend->seek(std::chrono::milliseconds(0));
        m_backend->resume(); // not awaited
        return;
    }
    // Otherwise the position returns to 0, so the next play starts the source again.
    m_backend->stop();
    update([](MusicPlayerState &s) { s.curDuration = std::chrono::milliseconds(0); });
}
