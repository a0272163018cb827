#include "features/dubbing/providers/audio_player_notifier.h"

#include "features/dubbing/services/mix_preview_stream.h"
#include "utils/logger.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {
double fractionOfMs(qint64 partUs, qint64 wholeUs)
{
    const qint64 whole = wholeUs / 1000;
    if (whole < 1)
        return 0.0;
    return std::clamp(double(partUs / 1000) / double(whole), 0.0, 1.0);
}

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
        if (m_ignoreService)
            return;
        if (status == PlayerStatus::playing && m_playStartMs) {
            appLog().d(QStringLiteral("[AudioPlayerNotifier] TTFB: %1ms").arg(monotonicPlayerMs() - *m_playStartMs));
            m_playStartMs.reset();
        }
        AudioPlayerState next = m_state;
        next.status = status;
        setState(next);
    });
    connect(&service, &AudioPlayerService::positionChanged, this, [this](qint64 us) {
        if (m_ignoreService)
            return;
        AudioPlayerState next = m_state;
        next.position = us;
        setState(next);
    });
    connect(&service, &AudioPlayerService::durationChanged, this, [this](qint64 us) {
        if (m_ignoreService)
            return;
        AudioPlayerState next = m_state;
        next.duration = us;
        setState(next);
    });
    connect(&service, &AudioPlayerService::bufferedDurationChanged, this, [this](qint64 us) {
        if (m_ignoreService)
            return;
        AudioPlayerState next = m_state;
        next.bufferedDuration = us;
        setState(next);
    });
}

void AudioPlayerNotifier::setState(AudioPlayerState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void AudioPlayerNotifier::playStream(std::shared_ptr<MixPreviewStream> stream, int durationMs)
{
    m_playStartMs = monotonicPlayerMs();
    AudioPlayerState next = m_state;
    next.status = PlayerStatus::loading;
    next.error.reset();
    setState(next);
    if (const std::optional<QString> failure = m_service.playStream(std::move(stream), durationMs)) {
        next = m_state;
        next.status = PlayerStatus::error;
        next.error = *failure;
        setState(next);
    }
}

void AudioPlayerNotifier::stop(bool disposeSource, bool notify)
{
    if (notify) {
        AudioPlayerState next = m_state;
        next.status = PlayerStatus::stopped;
        next.position = 0;
        if (disposeSource) {
            next.duration = 0;
            next.bufferedDuration = 0;
        }
        setState(next);
    }
    m_ignoreService = !notify;
    m_service.stop(disposeSource);
    m_ignoreService = false;
}

void AudioPlayerNotifier::replay()
{
    if (!m_service.hasSource())
        return;
    AudioPlayerState next = m_state;
    next.status = PlayerStatus::loading;
    next.error.reset();
    setState(next);
    if (const std::optional<QString> failure = m_service.replay()) {
        next = m_state;
        next.status = PlayerStatus::error;
        next.error = *failure;
        setState(next);
    }
}

void AudioPlayerNotifier::pause()
{
    if (m_state.status != PlayerStatus::playing)
        return;
    AudioPlayerState next = m_state;
    next.status = PlayerStatus::paused;
    setState(next);
    m_service.pause();
}

void AudioPlayerNotifier::resume()
{
    if (m_state.status != PlayerStatus::paused)
        return;
    AudioPlayerState next = m_state;
    next.status = PlayerStatus::playing;
    setState(next);
    m_service.resume();
}

void AudioPlayerNotifier::seekToProgress(double fraction)
{
    AudioPlayerState next = m_state;
    next.position = qint64(std::round(double(m_state.duration / 1000) * fraction)) * 1000;
    setState(next);
    m_service.seekToProgress(fraction);
}

void AudioPlayerNotifier::resetBufferedProgress()
{
    AudioPlayerState next = m_state;
    next.bufferedDuration = 0;
    setState(next);
}

const AutoDisposeProvider<AudioPlayerNotifier> audioPlayerProvider{"audioPlayerProvider", [](ProviderContainer &c) {
    return std::make_shared<AudioPlayerNotifier>(c.read(audioPlayerServiceProvider));
}};
