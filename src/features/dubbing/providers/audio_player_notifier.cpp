/*
 * Mirrors the preview player service into one AudioPlayerState and forwards the editor's commands.
 * The service's status, position, duration and buffered signals are copied field by field, and
 * stateChanged is emitted only when a field actually differed. Commands first set what the user
 * should see at once (loading, paused, stopped, a seek position) and then call the service. Times
 * are kept in microseconds, and progress uses whole milliseconds. playStream also records a start
 * time, so the first playing status afterwards logs the time to first audio.
 */
#include "features/dubbing/providers/audio_player_notifier.h"

#include "features/dubbing/services/mix_preview_stream.h"
#include "utils/logger.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {
// Both values are truncated to whole milliseconds before dividing, and a duration under 1 ms gives
// 0. Example: 1,500,000 µs over 3,000,000 µs gives 1500/3000 = 0.5, and a part beyond the whole
// clamps to 1.0.
double fractionOfMs(qint64 partUs, qint64 wholeUs)
{
    const qint64 whole = wholeUs / 1000;
    if (whole < 1)
        return 0.0;
    return std::clamp(double(partUs / 1000) / double(whole), 0.0, 1.0);
}

// Wall-clock milliseconds since the epoch; only the difference between two calls is used.
qint64 monotonicPlayerMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

double AudioPlayerState::progress() const
{
    return fractionOfMs(position, duration);
}

double AudioPlayerState::bufferedProgress() const
{
    return fractionOfMs(bufferedDuration, duration);
}

QString AudioPlayerState::toString() const
{
    // Times appear in whole milliseconds, and a missing error appears as "null".
    return QStringLiteral("AudioPlayerState(status: %1, position: %2, duration: %3, bufferedDuration: %4, "
                          "volume: %5, error: %6)")
        .arg(playerStatusName(status))
        .arg(position / 1000)
        .arg(duration / 1000)
        .arg(bufferedDuration / 1000)
        .arg(volume)
        .arg(error.value_or(QStringLiteral("null")));
}

AudioPlayerNotifier::AudioPlayerNotifier(AudioPlayerService &service, QObject *parent)
    : QObject(parent), m_service(service)
{
    connect(&service, &AudioPlayerService::statusChanged, this, [this](PlayerStatus status) {
        // The start time is reset after the first playing status, so each playStream logs once;
        // replay sets no start time and logs nothing.
        if (status == PlayerStatus::playing && m_playStartMs) {
            appLog().d(QStringLiteral("[AudioPlayerNotifier] TTFB: %1ms").arg(monotonicPlayerMs() - *m_playStartMs));
            m_playStartMs.reset();
        }
        // The error assignment runs in its own statement, so the short-circuit of the || below
        // cannot skip it. The service's failure is copied only on the error status.
        const bool failed = status == PlayerStatus::error && assign(m_state.error, m_service.failure());
        notifyIf(assign(m_state.status, status) || failed);
    });
    connect(&service, &AudioPlayerService::positionChanged, this,
            [this](qint64 us) { notifyIf(assign(m_state.position, us)); });
    connect(&service, &AudioPlayerService::durationChanged, this,
            [this](qint64 us) { notifyIf(assign(m_state.duration, us)); });
    connect(&service, &AudioPlayerService::bufferedDurationChanged, this,
            [this](qint64 us) { notifyIf(assign(m_state.bufferedDuration, us)); });
}

// The state is changed field by field in place, and `stateChanged` sent once when any differed.
template<typename T>
bool AudioPlayerNotifier::assign(T &field, const T &value)
{
    // Relies on T's operator== and leaves the field alone when the values are equal.
    if (field == value)
        return false;
    field = value;
    return true;
}

bool AudioPlayerNotifier::clearError()
{
    if (!m_state.error)
        return false;
    m_state.error.reset();
    return true;
}

void AudioPlayerNotifier::notifyIf(bool changed)
{
    if (changed)
        Q_EMIT stateChanged();
}

void AudioPlayerNotifier::startWith(const std::function<std::optional<QString>()> &start)
{
    const bool changed = assign(m_state.status, PlayerStatus::loading);
    // clearError sits on the left of the ||, so it always runs; the loading status and the cleared
    // error go out in one signal.
    notifyIf(clearError() || changed);
    // start returns a message only on failure, which sets the error status and message in a second
    // signal. On success the status stays loading until the service's own status events move it
    // on.
    if (const std::optional<QString> failure = start()) {
        const bool failed = assign(m_state.status, PlayerStatus::error);
        notifyIf(assign(m_state.error, failure) || failed);
    }
}

void AudioPlayerNotifier::playStream(std::shared_ptr<MixPreviewStream> stream, int durationMs)
{
    m_playStartMs = monotonicPlayerMs();
    // startWith calls the lambda before returning, so the referenced stream and duration are still
    // alive when moved into the service.
    startWith([&] { return m_service.playStream(std::move(stream), durationMs); });
}

void AudioPlayerNotifier::stop(bool disposeSource, bool notify)
{
    if (notify) {
        bool changed = assign(m_state.status, PlayerStatus::stopped);
        // Each assign sits on the left of its ||, so every field is reset and one signal covers
        // them all.
        changed = assign<qint64>(m_state.position, 0) || changed;
        if (disposeSource) {
            changed = assign<qint64>(m_state.duration, 0) || changed;
            changed = assign<qint64>(m_state.bufferedDuration, 0) || changed;
        }
        notifyIf(changed);
    }
    // Without `notify` only this copy is skipped: the service's own stop still reaches the state, so
    // it never claims a playback that the service has ended.
    m_service.stop(disposeSource);
}

void AudioPlayerNotifier::replay()
{
    // Without a source, replay does nothing and does not even show loading.
    if (!m_service.hasSource())
        return;
    startWith([this] { return m_service.replay(); });
}

void AudioPlayerNotifier::pause()
{
    // Pause acts only while playing and resume only while paused; in every other status both do
    // nothing.
    if (m_state.status != PlayerStatus::playing)
        return;
    notifyIf(assign(m_state.status, PlayerStatus::paused));
    m_service.pause();
}

void AudioPlayerNotifier::resume()
{
    if (m_state.status != PlayerStatus::paused)
        return;
    notifyIf(assign(m_state.status, PlayerStatus::playing));
    m_service.resume();
}

void AudioPlayerNotifier::seekToProgress(double fraction)
{
    // The position is derived from the whole milliseconds of the duration. Example: 10,000,500 µs
    // gives 10000 ms × 0.25 = 2500 ms, stored as 2,500,000 µs before the service seeks.
    notifyIf(assign(m_state.position, qint64(std::round(double(m_state.duration / 1000) * fraction)) * 1000));
    m_service.seekToProgress(fraction);
}

void AudioPlayerNotifier::resetBufferedProgress()
{
    // Only the buffered figure is reset; the position and duration stay.
    notifyIf(assign<qint64>(m_state.bufferedDuration, 0));
}

// Each new notifier wraps the service read from the container.
const AutoDisposeProvider<AudioPlayerNotifier> audioPlayerProvider{"audioPlayerProvider", [](ProviderContainer &c) {
    return std::make_shared<AudioPlayerNotifier>(c.read(audioPlayerServiceProvider));
}};
