/*
 * Plays mix previews through an audio engine. A streamed preview is written chunk by chunk into an
 * engine buffer source while one play handle reads it, and the source is kept afterwards so the
 * same audio can replay. Status, position, duration and buffered length go out as signals. Engine
 * buffering events move the status between loading and playing, the end of all instances ends in
 * stopped or error, and a frame ticker polls position and buffered length while playing. A stream
 * failure marks the end of data, so what arrived still plays, and the failure becomes the status
 * once that part ends.
 */
#include "features/dubbing/services/audio_player_service.h"

#include "app/frame_ticker.h"
#include "features/dubbing/services/mix_preview_stream.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"

#include <algorithm>
#include <cmath>

namespace {
qint64 playerMs(qint64 us)
{
    // Integer division truncates: 1999 us gives 1 ms.
    return us / 1000;
}
} // namespace

QString playerStatusName(PlayerStatus status)
{
    static const char *const names[] = {"idle", "loading", "playing", "paused", "stopped", "error"};
    // Indexed by the enum's value, so the names keep the enum's order.
    return QStringLiteral("PlayerStatus.") + QLatin1String(names[int(status)]);
}

AudioPlayerService::AudioPlayerService(AudioEngine &engine, FrameTicker &ticker, QObject *parent)
    : QObject(parent), m_engine(engine), m_ticker(ticker)
{
    connect(&m_engine, &AudioEngine::buffering, this, &AudioPlayerService::handleBuffering);
    connect(&m_engine, &AudioEngine::allInstancesFinished, this, &AudioPlayerService::handlePlaybackEnded);
}

AudioPlayerService::~AudioPlayerService()
{
    dispose();
}

std::optional<QString> AudioPlayerService::playStream(std::shared_ptr<MixPreviewStream> stream, int durationMs)
{
    // Whatever plays is stopped first, which also drops the failure and the previous subscription.
    stop();
    m_userPaused = false;
    // Loading is set before the failure checks, so a failing start goes from loading to error.
    setStatus(PlayerStatus::loading);
    m_receiving = true;
    m_complete = false;
    m_receivedBytes = 0;

    BufferStreamParams params;
    params.maxBytes = maxPreviewBytes;
    const auto source = m_engine.openBufferStream(params);
    std::optional<QString> failure;
    if (source.isErr())
        failure = source.error();
    else if (!stream)
        failure = QStringLiteral("no preview stream");
    if (!failure) {
        m_source = source.value();
        m_endSubscribed = true;
        // Zero or less keeps the old duration; the stream's end and the frame polling raise it
        // later.
        if (durationMs > 0)
            setDuration(qint64(durationMs) * 1000);
        // -1 differs from any length, so setBuffered(0) always emits.
        m_buffered = -1;
        setBuffered(0);
        const auto handle = m_engine.play(m_source);
        if (handle.isErr())
            failure = handle.error();
        else
            m_playHandle = handle.value();
    }
    if (failure) {
        appLog().d(QStringLiteral("[AudioPlayerService] Stream playback error: ") + *failure);
        m_receiving = false;
        setStatus(PlayerStatus::error);
        return failure;
    }
    // The engine's buffering event later moves this to playing.
    setStatus(PlayerStatus::loading);
    appLog().d(QStringLiteral("[AudioPlayerService] Stream play started, waiting for buffer..."));

    m_stream = std::move(stream);
    // A plain child object carries the three connections, so deleting it in cancelDataSubscription
    // cuts them all at once.
    auto *subscription = new QObject(this);
    m_dataSubscription = subscription;
    MixPreviewStream *s = m_stream.get();
    connect(s, &MixPreviewStream::chunkReceived, subscription, [this](const QByteArray &b) { handleStreamData(b); });
    connect(s, &MixPreviewStream::finished, subscription, [this] { handleStreamDone(); });
    connect(s, &MixPreviewStream::failed, subscription, [this](const ApiError &e) { handleStreamError(e); });
    // Listening starts only after the connections exist, so no early chunk, end or failure is
    // missed.
    s->listen();
    return std::nullopt;
}

void AudioPlayerService::handleStreamData(const QByteArray &chunk)
{
    // Chunks arriving after receiving stopped, or with no source, are dropped.
    if (!m_receiving || m_source == 0)
        return;
    m_receivedBytes += chunk.size();
    const StreamAppend appended = m_engine.appendToStream(m_source, chunk);
    setBuffered(m_engine.sourceLengthUs(m_source));
    if (appended == StreamAppend::accepted)
        return;
    // The end is marked (by us, or by the engine at the size limit): nothing more is read.
    appLog().d(QStringLiteral("[AudioPlayerService] Buffer full or stream ended: ")
               + (appended == StreamAppend::full ? QStringLiteral("full") : QStringLiteral("ended")));
    cancelDataSubscription();
    m_receiving = false;
    // Full means the engine ended the source at maxPreviewBytes, and what is held counts as
    // complete. An already ended source leaves m_complete as it was.
    if (appended == StreamAppend::full)
        m_complete = true;
}

void AudioPlayerService::handleStreamDone()
{
    if (!m_receiving || m_source == 0)
        return;
    // Marking the end lets playback finish at the last decoded frame instead of waiting for more
    // data.
    m_engine.markEndOfData(m_source);
    m_complete = true;
    const qint64 length = m_engine.sourceLengthUs(m_source);
    appLog().d(QStringLiteral("[AudioPlayerService] Stream ended, total bytes: %1,decoded=%2ms")
                   .arg(m_receivedBytes)
                   .arg(playerMs(length)));
    // A length of zero or less leaves duration and buffered length as they were.
    if (length <= 0)
        return;
    // The decoded length replaces the requested one, e.g. 12 000 ms asked and 11 840 ms decoded
    // gives 11 840 ms.
    if (length != m_duration)
        setDuration(length);
    setBuffered(length);
}

void AudioPlayerService::handleStreamError(const ApiError &error)
{
    appLog().d(QStringLiteral("[AudioPlayerService] Stream error: ") + error.text());
    // A stream let go by its owner (the editor covered or left, the session ended) is cut, not
    // failed: nothing is said of it, and it is not held as a preview to resume.
    const bool cancelled = error.type() == ApiErrorType::requestCancelled;
    m_receiving = false;
    cancelDataSubscription();
    if (!cancelled)
        m_failure = error.text();
    // What arrived plays to its end instead of waiting for bytes that never come, and the status
    // says so meanwhile: the failure is the status once that part has played.
    if (m_source != 0)
        m_engine.markEndOfData(m_source);
    // While a handle is loading, playing or paused, the status is left alone and
    // handlePlaybackEnded turns m_failure into error. Otherwise the status changes now: stopped
    // for a cancellation, error for a failure.
    const bool stillPlays = m_playHandle != 0
        && (m_status == PlayerStatus::loading || m_status == PlayerStatus::playing || m_status == PlayerStatus::paused);
    if (!stillPlays)
        setStatus(cancelled ? PlayerStatus::stopped : PlayerStatus::error);
}

void AudioPlayerService::handleBuffering(bool isBuffering, AudioEngine::Handle handle, double seconds)
{
    // Events of other or older handles are ignored.
    if (handle != m_playHandle || m_playHandle == 0)
        return;
    appLog().d(QStringLiteral("[AudioPlayerService] onBuffering: isBuffering=%1, time=%2, status=%3")
                   .arg(isBuffering ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(seconds)
                   .arg(playerStatusName(m_status)));
    if (!isBuffering) {
        if (m_status == PlayerStatus::loading) {
            setStatus(PlayerStatus::playing);
            startPositionUpdater();
            appLog().d(QStringLiteral("[AudioPlayerService] Playback started/resumed"));
        } else if (m_userPaused) {
            m_engine.setPaused(m_playHandle, true);
            appLog().d(QStringLiteral("[AudioPlayerService] Buffer ready while user paused, re-enforcing pause"));
        }
    } else if (m_status == PlayerStatus::playing) {
        setStatus(PlayerStatus::loading);
        appLog().d(QStringLiteral("[AudioPlayerService] Loading... (buffer underrun)"));
    }
}

void AudioPlayerService::handlePlaybackEnded(AudioEngine::SourceId source)
{
    // m_endSubscribed is false after stop and dispose, so an end those caused is not reported.
    if (!m_endSubscribed || source != m_source || m_source == 0)
        return;
    appLog().d(QStringLiteral("[AudioPlayerService] Playback ended (allInstancesFinished)"));
    stopPositionUpdater();
    setPosition(0);
    // Here the failure kept by handleStreamError becomes the status.
    setStatus(m_failure ? PlayerStatus::error : PlayerStatus::stopped);
}

void AudioPlayerService::cancelDataSubscription()
{
    // Deleting the subscription disconnects the stream's three signals; a second call finds it
    // null and deletes nothing.
    delete m_dataSubscription.data();
    if (!m_stream)
        return;
    m_stream->cancel();
    // This may run inside the stream's own signal: it goes once that has returned.
    QMetaObject::invokeMethod(this, [held = std::move(m_stream)] {}, Qt::QueuedConnection);
}

void AudioPlayerService::stop(bool disposeSource)
{
    // A stop forgets the failure, so a stream stopped after failing ends as stopped.
    m_failure.reset();
    stopPositionUpdater();
    const bool wasReceiving = m_receiving;
    m_receiving = false;
    m_userPaused = false;
    cancelDataSubscription();
    m_endSubscribed = false;
    // Only a source still receiving is marked ended, which closes a partial source so it can
    // replay.
    if (wasReceiving && m_source != 0)
        m_engine.markEndOfData(m_source);
    if (m_playHandle != 0) {
        m_engine.stop(m_playHandle);
        m_playHandle = 0;
    }
    // With disposal the source, completion and duration go; without it the source stays for
    // replay.
    if (disposeSource) {
        if (m_source != 0)
            m_engine.releaseSource(m_source);
        m_source = 0;
        m_complete = false;
        m_duration = 0;
        appLog().d(QStringLiteral("[AudioPlayerService] Audio cache cleared"));
    }
    setPosition(0);
    // The status is stopped whatever it was before, error included.
    setStatus(PlayerStatus::stopped);
}

std::optional<QString> AudioPlayerService::replay()
{
    // Without a source there is nothing to replay. Nullopt means no error here, not that playback
    // started.
    if (m_source == 0) {
        appLog().d(QStringLiteral("[AudioPlayerService] No cached audio to replay"));
        return std::nullopt;
    }
    m_failure.reset();
    if (m_playHandle != 0) {
        m_engine.stop(m_playHandle);
        m_playHandle = 0;
    }
    stopPositionUpdater();
    // Set before play, so the new instance's end is reported.
    m_endSubscribed = true;
    const auto handle = m_engine.play(m_source);
    if (handle.isErr()) {
        setStatus(PlayerStatus::error);
        return handle.error();
    }
    m_playHandle = handle.value();
    m_userPaused = false;
    setPosition(0);
    // The new instance waits for its buffer, even over audio that is all there (the engine says
    // so on the next turn): loading until it plays, as a first start is.
    setStatus(PlayerStatus::loading);
    appLog().d(QStringLiteral("[AudioPlayerService] Replaying cached audio"));
    return std::nullopt;
}

void AudioPlayerService::pause()
{
    if (m_playHandle == 0 || m_status != PlayerStatus::playing)
        return;
    m_userPaused = true;
    m_engine.setPaused(m_playHandle, true);
    setStatus(PlayerStatus::paused);
    stopPositionUpdater();
}

void AudioPlayerService::resume()
{
    if (m_playHandle == 0 || m_status != PlayerStatus::paused)
        return;
    m_userPaused = false;
    m_engine.setPaused(m_playHandle, false);
    setStatus(PlayerStatus::playing);
    startPositionUpdater();
}

void AudioPlayerService::seekToProgress(double fraction)
{
    // With a zero duration, i.e. nothing loaded, the seek is ignored.
    if (m_duration == 0)
        return;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    // A 10 000 ms duration at 0.25 seeks to 2 500 ms, rounded to whole milliseconds.
    const qint64 ms = qint64(std::round(double(playerMs(m_duration)) * clamped));
    seek(ms * 1000);
}

void AudioPlayerService::seek(qint64 positionUs)
{
    if (m_playHandle == 0 || m_status == PlayerStatus::stopped)
        return;
    m_engine.seek(m_playHandle, positionUs);
    setPosition(m_engine.positionUs(m_playHandle));
}

void AudioPlayerService::dispose()
{
    // Unlike stop it emits no status or position and keeps the duration; the destructor runs it.
    stopPositionUpdater();
    m_receiving = false;
    cancelDataSubscription();
    m_endSubscribed = false;
    if (m_playHandle != 0)
        m_engine.stop(m_playHandle);
    m_playHandle = 0;
    if (m_source != 0)
        m_engine.releaseSource(m_source);
    m_source = 0;
    appLog().d(QStringLiteral("[AudioPlayerService] Disposed"));
}

void AudioPlayerService::startPositionUpdater()
{
    // A scheduled frame is cancelled first, so only one callback chain runs.
    stopPositionUpdater();
    m_positionUpdating = true;
    m_frameCallback = m_ticker.schedule([this] { onPositionFrame(); });
}

void AudioPlayerService::stopPositionUpdater()
{
    m_positionUpdating = false;
    if (m_frameCallback != 0)
        m_ticker.cancel(m_frameCallback);
    m_frameCallback = 0;
}

void AudioPlayerService::onPositionFrame()
{
    // A frame callback fires once; clearing the id keeps stopPositionUpdater from cancelling one
    // already spent.
    m_frameCallback = 0;
    if (!m_positionUpdating || m_playHandle == 0)
        return;
    m_position = m_engine.positionUs(m_playHandle);
    Q_EMIT positionChanged(m_position);
    const qint64 length = m_engine.sourceLengthUs(m_source);
    if (length != m_buffered) {
        if (length < m_buffered)
            appLog().w(QStringLiteral("[AudioPlayerService]: bufferedDuration decreased! %1ms -> %2ms")
                           .arg(playerMs(m_buffered))
                           .arg(playerMs(length)));
        setBuffered(length);
    }
    // While frames run the duration only grows (the arrival of data already moved the buffered length).
    if (m_duration < length) {
        // Raised from the buffered length, so with a 5 000 ms estimate and 6 200 ms buffered the
        // duration becomes 6 200 ms.
        setDuration(length);
        appLog().d(QStringLiteral("[AudioPlayerService] Duration updated: %1ms").arg(playerMs(m_duration)));
    }
    // Each frame schedules the next only while updating is still on.
    if (m_positionUpdating)
        m_frameCallback = m_ticker.schedule([this] { onPositionFrame(); });
}

void AudioPlayerService::setStatus(PlayerStatus status)
{
    // Emits on every set, an unchanged status included, unlike setBuffered.
    m_status = status;
    Q_EMIT statusChanged(status);
}

void AudioPlayerService::setPosition(qint64 us)
{
    m_position = us;
    Q_EMIT positionChanged(us);
}

void AudioPlayerService::setDuration(qint64 us)
{
    m_duration = us;
    Q_EMIT durationChanged(us);
}

void AudioPlayerService::setBuffered(qint64 us)
{
    if (us == m_buffered)
        return;
    m_buffered = us;
    Q_EMIT bufferedDurationChanged(us);
}

const Provider<AudioPlayerService> audioPlayerServiceProvider{"audioPlayerServiceProvider", [](ProviderContainer &c) {
    AudioEngine &engine = c.read(audioEngineProvider);
    auto service = std::make_shared<AudioPlayerService>(engine, c.read(frameTickerProvider));
    // The service is the connection's context, so the toast connection goes away with the service.
    // The container is captured by reference.
    QObject::connect(&engine, &AudioEngine::silentOutputStarted, service.get(), [&c] {
        c.read(toasterProvider).show(QStringLiteral("未找到音频输出设备，试听将无声播放"));
    });
    return service;
}};
