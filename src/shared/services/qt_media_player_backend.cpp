/*
 * Plays one audio source at a time through a QMediaPlayer and QAudioOutput that player() makes on
 * first use; volume and looping wait in fields until then. play() sets the source and starts
 * playback. It then either answers at once from the media status or awaits the internal
 * startSettled signal. The player's signal handlers turn its reports into this backend's signals
 * and feed settleStart(), which resumes the awaiting start at most once per start. seek() leaves a
 * marker that the next position report turns into seekCompleted.
 */
#include "shared/services/qt_media_player_backend.h"

#include "shared/core/platform_modules.h"

#include <QAudioOutput>
#include <QCoro/QCoroSignal>
#include <QMediaPlayer>
#include <QPointer>

#include <utility>

namespace {
// Counts a source as loaded once it is loaded, buffering or buffered; any of these means a start
// has succeeded.
bool isLoaded(QMediaPlayer::MediaStatus status)
{
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
        || status == QMediaPlayer::BufferedMedia;
}
} // namespace

// The caller receives a new backend that has no parent.
extern "C" MIRAVO_MODULE_EXPORT MediaPlayerBackend *miravoMakeMediaPlayerBackend()
{
    return new QtMediaPlayerBackend;
}

QtMediaPlayerBackend::QtMediaPlayerBackend(QObject *parent) : MediaPlayerBackend(parent) {}

QMediaPlayer &QtMediaPlayerBackend::player()
{
    // Later calls reuse the player. The first call builds it with the volume and looping that
    // setVolume() and setLooping() stored before then.
    if (m_player)
        return *m_player;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_output->setVolume(float(m_volume));
    m_player->setAudioOutput(m_output);
    m_player->setLoops(m_looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);

    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        Q_EMIT positionChanged(std::chrono::milliseconds(position));
        // QMediaPlayer has no seek-done event: the first position report after a seek is it.
        if (m_seekTarget) {
            m_seekTarget.reset();
            Q_EMIT seekCompleted();
        }
    });
    connect(m_player, &QMediaPlayer::durationChanged, this,
            [this](qint64 duration) { Q_EMIT durationChanged(std::chrono::milliseconds(duration)); });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        switch (state) {
        case QMediaPlayer::PlayingState:
            Q_EMIT playbackStateChanged(PlaybackState::Playing);
            break;
        case QMediaPlayer::PausedState:
            Q_EMIT playbackStateChanged(PlaybackState::Paused);
            break;
        case QMediaPlayer::StoppedState:
            Q_EMIT playbackStateChanged(PlaybackState::Stopped);
            break;
        }
    });
    // End of media emits completed. A loaded state settles a pending start as playing. Invalid
    // media settles it with the player's error text, or a fixed text when that is empty.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT completed();
        else if (isLoaded(status))
            settleStart(QString());
        else if (status == QMediaPlayer::InvalidMedia)
            settleStart(m_player->errorString().isEmpty() ? QStringLiteral("invalid media") : m_player->errorString());
    });
    // An error both ends a pending start with its text and is reported through errorOccurred.
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        const QString text = message.isEmpty() ? QStringLiteral("media player error") : message;
        settleStart(text);
        Q_EMIT errorOccurred(text);
    });
    return *m_player;
}

void QtMediaPlayerBackend::settleStart(const QString &error)
{
    // Once: the awaiting start resumes from the event loop, and a second report queued before
    // then (a stop, then the load's own outcome) would resume it again after it has ended.
    if (!std::exchange(m_starting, false))
        return;
    Q_EMIT startSettled(error);
}

QtMediaPlayerBackend::~QtMediaPlayerBackend()
{
    if (!m_player)
        return;
    // Disconnected first so that stop() cannot reach the handlers, which would otherwise emit
    // signals from an object being destroyed.
    m_player->disconnect(this);
    m_player->stop();
}

QCoro::Task<MediaPlayerBackend::Outcome> QtMediaPlayerBackend::awaitStart()
{
    // Guards against the backend being destroyed while the coroutine waits for startSettled.
    QPointer<QtMediaPlayerBackend> self(this);
    // Set before the wait so that settleStart() will emit; a report that arrives while this is
    // false is dropped.
    m_starting = true;
    const std::optional<QString> error = co_await qCoro(this, &QtMediaPlayerBackend::startSettled);
    if (!self)
        co_return Outcome::err(QStringLiteral("player released"));
    if (error && !error->isEmpty())
        co_return Outcome::err(*error);
    co_return Outcome::ok(Unit{});
}

QCoro::Task<MediaPlayerBackend::Outcome> QtMediaPlayerBackend::play(QUrl source, double volume)
{
    // Done before player(): an output made there takes m_volume, and an existing output changes at
    // once.
    setVolume(volume);
    QMediaPlayer &mediaPlayer = player();
    mediaPlayer.setSource(source);
    // The player says "playing" at once; the start is settled when the media has loaded or failed.
    mediaPlayer.play();
    // A status already known right after play() answers without waiting, and awaitStart() is not
    // entered.
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (isLoaded(status))
        co_return Outcome::ok(Unit{});
    // A failure already known returns the player's own error text.
    if (status == QMediaPlayer::InvalidMedia || m_player->error() != QMediaPlayer::NoError)
        co_return Outcome::err(m_player->errorString());
    co_return co_await awaitStart();
}

QCoro::Task<MediaPlayerBackend::Outcome> QtMediaPlayerBackend::resume()
{
    // Nothing was played yet: there is nothing to go on with.
    if (m_player)
        m_player->play();
    co_return Outcome::ok(Unit{});
}

void QtMediaPlayerBackend::pause()
{
    if (m_player)
        m_player->pause();
}

void QtMediaPlayerBackend::stop()
{
    if (m_player)
        m_player->stop();
    // A start still loading ends here; it is not a failure.
    settleStart(QString());
}

void QtMediaPlayerBackend::seek(std::chrono::milliseconds position)
{
    if (!m_player)
        return;
    // Marks a seek in progress; the positionChanged handler emits seekCompleted on the next report
    // and clears the marker.
    m_seekTarget = position.count();
    m_player->setPosition(position.count());
}

void QtMediaPlayerBackend::setLooping(bool loop)
{
    m_looping = loop;
    // The value is stored for a player made later; a live player switches between endless and
    // single play at once.
    if (m_player)
        m_player->setLoops(loop ? QMediaPlayer::Infinite : QMediaPlayer::Once);
}

void QtMediaPlayerBackend::setVolume(double volume)
{
    m_volume = volume;
    if (m_output)
        m_output->setVolume(float(volume));
}

std::optional<std::chrono::milliseconds> QtMediaPlayerBackend::duration() const
{
    if (!m_player)
        return std::nullopt;
    const qint64 duration = m_player->duration();
    // Zero or a negative value counts as unknown and gives nullopt.
    if (duration <= 0)
        return std::nullopt;
    return std::chrono::milliseconds(duration);
}
