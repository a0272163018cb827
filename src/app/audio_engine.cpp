/*
 * The engine keeps each source's arriving 16-bit mono PCM in fixed 64 KiB blocks and plays it
 * through instances, each with its own 32.32 fixed-point read position. appendToStream and
 * markEndOfData grow or close a source and call checkBuffering, which takes instances out of
 * buffering once enough audio lies ahead. updateOutput then opens, resumes, suspends or closes the
 * output depending on whether any instance is audible. The output pulls through render, which
 * mixes the audible instances into m_mix by linear interpolation in renderInstance and writes each
 * mixed sample to every channel in the device's int16 or float format. Buffering and end signals
 * go through post, so they are emitted only after the current call has returned.
 */
#include "app/audio_engine.h"

#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
// A byte offset `at` lies in block at / 64 KiB at offset at % 64 KiB. For example, sample 40000 is
// byte 80000, which is block 1, offset 14464.
constexpr qint64 audioBlockBytes = 64 * 1024;
// render never mixes more than this many frames per call, so m_mix, sized once in the constructor,
// is never indexed past its end.
constexpr qint64 audioMixFrames = 4096;
// How long a stopped device output outlives its stop (see closeOutput).
constexpr auto stoppedDeviceGrace = std::chrono::seconds(5);
// Shared by every engine in the process. closeOutput raises it for each device output it keeps
// alive, and that output's destroyed signal lowers it.
int stoppedDevices = 0;
} // namespace

int AudioEngine::stoppedDevicesPending()
{
    return stoppedDevices;
}

// Arrived audio in fixed blocks: never one growing array, never sized from an announced length.
struct AudioEngine::Source {
    BufferStreamParams params;
    std::vector<std::unique_ptr<char[]>> blocks;
    qint64 bytes = 0; // whole samples only
    // An odd trailing byte waits here until the next append supplies its partner, so `bytes` stays
    // even.
    bool hasHalf = false;
    char half = 0;
    // No further appends are taken. An instance that reaches the end finishes instead of
    // buffering.
    bool ended = false;

    qint64 samples() const { return bytes / 2; }
    // Precondition: index < samples(). The two bytes are joined as a little-endian value.
    qint16 sample(qint64 index) const
    {
        const qint64 at = index * 2;
        const char *p = blocks[size_t(at / audioBlockBytes)].get() + at % audioBlockBytes;
        return qint16(quint16(quint8(p[0])) | quint16(quint8(p[1])) << 8);
    }
    // Callers pass only even sizes. A new block is allocated only when the write starts on a
    // boundary past the last block. With bytes = 65530 and size = 10, 6 bytes fill block 0 and 4
    // start block 1.
    void write(const char *data, qint64 size)
    {
        while (size > 0) {
            const qint64 offset = bytes % audioBlockBytes;
            if (offset == 0 && size_t(bytes / audioBlockBytes) == blocks.size())
                blocks.push_back(std::make_unique<char[]>(size_t(audioBlockBytes)));
            const qint64 n = std::min(size, audioBlockBytes - offset);
            std::memcpy(blocks[size_t(bytes / audioBlockBytes)].get() + offset, data, size_t(n));
            bytes += n;
            data += n;
            size -= n;
        }
    }
    // At the defaults, 500 ms at 24000 Hz is 12000 samples.
    qint64 bufferingSamples() const { return params.bufferingMs * params.sampleRate / 1000; }
};

struct AudioEngine::Instance {
    SourceId source = 0;
    // The upper 32 bits are the sample index and the lower 32 bits the fraction between it and the
    // next sample.
    quint64 position = 0;       // in source samples, 32.32 fixed point
    // positionUs subtracts the output's queued frames but never more than this, so a fresh seek is
    // not pulled back before its target.
    qint64 handedSinceSync = 0; // source samples handed out since the last seek or output start
    qint64 frozenUs = 0;        // reported while buffering
    bool buffering = true;
    bool paused = false;
    bool finished = false;

    qint64 sampleIndex() const { return qint64(position >> 32); }
};

AudioEngine::AudioEngine(Clock &clock, AudioDeviceOpener openDevice, QObject *parent)
    : QObject(parent), m_clock(clock), m_openDevice(std::move(openDevice)), m_mix(size_t(audioMixFrames))
{
}

AudioEngine::~AudioEngine()
{
    closeOutput();
}

QCoro::Task<> AudioEngine::start()
{
    m_started = true;
    co_return;
}

Result<AudioEngine::SourceId, QString> AudioEngine::openBufferStream(const BufferStreamParams &params)
{
    // Only mono 16-bit is accepted. The positive rate also protects every later division by
    // sampleRate.
    if (params.channels != 1 || params.bytesPerSample != 2 || params.sampleRate <= 0 || params.maxBytes <= 0)
        return Result<SourceId, QString>::err(QStringLiteral("unsupported stream format"));
    // Source ids and handles are drawn from the same counter, so no handle ever equals a source
    // id.
    const SourceId id = m_nextId++;
    auto source = std::make_unique<Source>();
    source->params = params;
    m_sources.emplace(id, std::move(source));
    return Result<SourceId, QString>::ok(id);
}

Result<AudioEngine::Handle, QString> AudioEngine::play(SourceId sourceId)
{
    const auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return Result<Handle, QString>::err(QStringLiteral("no such source"));
    const Handle handle = m_nextId++;
    auto instance = std::make_unique<Instance>();
    instance->source = sourceId;
    m_instances.emplace(handle, std::move(instance));
    // A new instance starts buffering. This call releases it at once when the source already holds
    // enough audio ahead or has ended.
    checkBuffering(*it->second);
    return Result<Handle, QString>::ok(handle);
}

StreamAppend AudioEngine::appendToStream(SourceId sourceId, QByteArrayView bytes)
{
    const auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return StreamAppend::ended;
    Source &source = *it->second;
    if (source.ended)
        return StreamAppend::ended;
    const char *data = bytes.data();
    qint64 size = bytes.size();
    if (size == 0)
        return StreamAppend::accepted;
    const qint64 room = source.params.maxBytes - source.bytes;
    // The held half byte counts toward the limit. With maxBytes 10, bytes 8, a held byte and 3 new
    // bytes, 4 > 2 is an overflow: the pair fills the source to 10, nothing more fits, and `full`
    // is returned. With room < 2, the held byte is dropped.
    const bool overflow = size + (source.hasHalf ? 1 : 0) > room;
    if (source.hasHalf) {
        if (room >= 2) {
            const char pair[2] = {source.half, data[0]};
            source.write(pair, 2);
        }
        source.hasHalf = false;
        ++data;
        --size;
    }
    if (overflow) {
        // What fits is rounded down to whole samples.
        const qint64 fits = std::max<qint64>(0, source.params.maxBytes - source.bytes) & ~qint64(1);
        source.write(data, std::min(size, fits) & ~qint64(1));
        source.ended = true;
        checkBuffering(source);
        return StreamAppend::full;
    }
    // Whole samples are written now; an odd last byte is held for the next piece.
    const qint64 whole = size & ~qint64(1);
    source.write(data, whole);
    if (whole < size) {
        source.hasHalf = true;
        source.half = data[whole];
    }
    checkBuffering(source);
    return StreamAppend::accepted;
}

void AudioEngine::markEndOfData(SourceId sourceId)
{
    const auto it = m_sources.find(sourceId);
    if (it == m_sources.end() || it->second->ended)
        return;
    it->second->ended = true;
    // A held half byte can no longer be completed, so it is discarded.
    it->second->hasHalf = false;
    checkBuffering(*it->second);
}

qint64 AudioEngine::sourceLengthUs(SourceId sourceId) const
{
    const auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return 0;
    // For example, 24000 samples at 24000 Hz is 1000000 µs.
    return it->second->samples() * 1000000 / it->second->params.sampleRate;
}

qint64 AudioEngine::positionUs(Handle handle) const
{
    const auto it = m_instances.find(handle);
    if (it == m_instances.end())
        return 0;
    const Instance &instance = *it->second;
    if (instance.buffering)
        return instance.frozenUs;
    const auto source = m_sources.find(instance.source);
    if (source == m_sources.end())
        return 0;
    const int rate = source->second->params.sampleRate;
    qint64 queued = 0;
    if (m_output && !instance.finished)
        queued = m_output->queuedFrames() * rate / std::max(1, m_outputFormat.sampleRate);
    const qint64 index = instance.sampleIndex() - std::min(queued, instance.handedSinceSync);
    return std::max<qint64>(0, index) * 1000000 / rate;
}

void AudioEngine::setPaused(Handle handle, bool paused)
{
    const auto it = m_instances.find(handle);
    if (it == m_instances.end() || it->second->paused == paused)
        return;
    it->second->paused = paused;
    updateOutput();
}

void AudioEngine::seek(Handle handle, qint64 positionUs)
{
    const auto it = m_instances.find(handle);
    if (it == m_instances.end())
        return;
    Instance &instance = *it->second;
    const auto source = m_sources.find(instance.source);
    if (source == m_sources.end() || instance.finished)
        return;
    const Source &s = *source->second;
    // The target is clamped to what has arrived. Seeking to 2 s at 24000 Hz with 30000 samples
    // held lands on sample 30000.
    const qint64 target = std::clamp<qint64>(positionUs * s.params.sampleRate / 1000000, 0, s.samples());
    instance.position = quint64(target) << 32;
    instance.handedSinceSync = 0;
    instance.frozenUs = target * 1000000 / s.params.sampleRate;
    // A seek close to the arrived end puts the instance back into buffering unless the source has
    // ended.
    if (!instance.buffering && !s.ended && s.samples() - target < s.bufferingSamples()) {
        instance.buffering = true;
        const double seconds = double(instance.frozenUs) / 1e6;
        post([this, handle, seconds] { Q_EMIT buffering(true, handle, seconds); });
    }
    updateOutput();
}

void AudioEngine::stop(Handle handle)
{
    if (m_instances.erase(handle))
        updateOutput();
}

void AudioEngine::releaseSource(SourceId sourceId)
{
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        if (it->second->source == sourceId)
            it = m_instances.erase(it);
        else
            ++it;
    }
    m_sources.erase(sourceId);
    updateOutput();
}

void AudioEngine::checkBuffering(Source &source)
{
    bool changed = false;
    for (auto &[handle, instance] : m_instances) {
        // at() relies on every instance's source existing; releaseSource erases the instances
        // before their source.
        if (!instance->buffering || instance->finished || m_sources.at(instance->source).get() != &source)
            continue;
        const qint64 ahead = source.samples() - instance->sampleIndex();
        // An instance leaves buffering with bufferingSamples ahead of it, or with whatever remains
        // once the source has ended.
        if (ahead < source.bufferingSamples() && !source.ended)
            continue;
        instance->buffering = false;
        instance->handedSinceSync = 0;
        changed = true;
        const double seconds = double(instance->sampleIndex()) / source.params.sampleRate;
        const Handle h = handle;
        post([this, h, seconds] { Q_EMIT buffering(false, h, seconds); });
    }
    if (changed)
        updateOutput();
}

bool AudioEngine::isAudible(const Instance &instance) const
{
    return !instance.buffering && !instance.paused && !instance.finished;
}

void AudioEngine::updateOutput()
{
    const bool audible = std::any_of(m_instances.begin(), m_instances.end(),
                                     [this](const auto &entry) { return isAudible(*entry.second); });
    if (audible) {
        if (!m_output)
            openOutput();
        else if (!m_outputRunning)
            m_output->resume();
        m_outputRunning = true;
        return;
    }
    if (!m_output)
        return;
    // Paused or buffering instances keep the output open but suspended. Only when all have
    // finished is it closed.
    const bool alive = std::any_of(m_instances.begin(), m_instances.end(),
                                   [](const auto &entry) { return !entry.second->finished; });
    if (!alive) {
        // Closed when nothing plays, so a device that appears later is used from the next start.
        closeOutput();
        return;
    }
    if (m_outputRunning) {
        m_output->suspend();
        m_outputRunning = false;
    }
}

void AudioEngine::openOutput()
{
    const AudioOutput::Render render = [this](char *data, qint64 maxBytes) { return this->render(data, maxBytes); };
    // Without an opener, or when the device fails to start, a clock-paced silent output is used
    // instead. m_outputRunning is set before start because start may call render at once.
    std::unique_ptr<AudioOutput> device = m_openDevice ? m_openDevice(m_config) : nullptr;
    if (device) {
        m_output = std::move(device);
        m_outputFormat = m_output->format();
        m_outputRunning = true;
        if (m_output->start(render))
            return;
        m_output.reset();
    }
    AudioOutputFormat format;
    format.sampleRate = m_config.sampleRate;
    format.channels = m_config.channels;
    m_output = std::make_unique<ClockPacedOutput>(m_clock, format);
    m_outputFormat = format;
    m_outputRunning = true;
    // silentOutputStarted is emitted at most once per engine.
    if (!m_silentReported) {
        m_silentReported = true;
        post([this] { Q_EMIT silentOutputStarted(); });
    }
    m_output->start(render);
}

void AudioEngine::closeOutput()
{
    if (!m_output)
        return;
    // m_output is cleared before stop, so an isOutputOpen check already reports the output as
    // closed while it stops.
    std::unique_ptr<AudioOutput> output = std::move(m_output);
    m_outputRunning = false;
    output->stop();
    // It may be inside its own render call right now. A device's sink stays a while longer: Qt's
    // PulseAudio sink still gets its stream's last callbacks on the sound server's thread after
    // it stopped, and one that came after it was deleted crashed the application. One that is
    // never deleted (the application ends first) is gone with the process.
    AudioOutput *stopped = output.release();
    // Silent outputs go on the next event loop pass. A device output is deleted after the grace
    // period, by a timer owned by the output itself.
    if (stopped->isSilent()) {
        stopped->deleteLater();
    } else {
        ++stoppedDevices;
        QObject::connect(stopped, &QObject::destroyed, [] { --stoppedDevices; });
        QTimer::singleShot(stoppedDeviceGrace, stopped, &QObject::deleteLater);
    }
}

qint64 AudioEngine::render(char *data, qint64 maxBytes)
{
    const int bytesPerFrame = m_outputFormat.bytesPerFrame();
    // With maxBytes 20000 and stereo int16 (4 bytes per frame), that gives 5000 frames, capped to
    // 4096.
    const qint64 frames = std::min(maxBytes / bytesPerFrame, audioMixFrames);
    if (frames <= 0)
        return 0;
    std::fill_n(m_mix.begin(), frames, 0);
    qint64 produced = 0;
    for (auto &[handle, instance] : m_instances) {
        if (!isAudible(*instance))
            continue;
        Source &source = *m_sources.at(instance->source);
        // The longest instance sets the length. Frames past a shorter instance's end keep the
        // mix's zeros.
        produced = std::max(produced, renderInstance(*instance, source, frames));
        if (instance->finished)
            instanceFinished(handle);
        else if (instance->buffering) {
            const double seconds = double(instance->frozenUs) / 1e6;
            const Handle h = handle;
            post([this, h, seconds] { Q_EMIT buffering(true, h, seconds); });
        }
    }
    // Nothing is audible any more. A single updateOutput is queued, and m_updatePosted keeps
    // repeated render calls from queueing more.
    if (produced == 0) {
        if (!m_updatePosted) {
            m_updatePosted = true;
            post([this] {
                m_updatePosted = false;
                updateOutput();
            });
        }
        return 0;
    }
    const int channels = m_outputFormat.channels;
    if (m_outputFormat.sample == AudioOutputFormat::Sample::int16) {
        auto *out = reinterpret_cast<qint16 *>(data);
        for (qint64 k = 0; k < produced; ++k) {
            // The sum of several instances can exceed 16 bits, so it is clamped. Each mono value
            // is copied to every channel.
            const qint16 v = qint16(std::clamp<qint32>(m_mix[size_t(k)], -32768, 32767));
            for (int c = 0; c < channels; ++c)
                *out++ = v;
        }
    } else {
        auto *out = reinterpret_cast<float *>(data);
        for (qint64 k = 0; k < produced; ++k) {
            // Floats are scaled by 1/32768, giving values from -1 up to 32767/32768.
            const float v = float(std::clamp<qint32>(m_mix[size_t(k)], -32768, 32767)) / 32768.0f;
            for (int c = 0; c < channels; ++c)
                *out++ = v;
        }
    }
    return produced * bytesPerFrame;
}

qint64 AudioEngine::renderInstance(Instance &instance, Source &source, qint64 frames)
{
    // Linear interpolation from the stream's rate to the output's (×2 at 48 kHz).
    const quint64 step = (quint64(source.params.sampleRate) << 32) / quint64(std::max(1, m_outputFormat.sampleRate));
    const qint64 samples = source.samples();
    const qint64 startIndex = instance.sampleIndex();
    qint64 k = 0;
    for (; k < frames; ++k) {
        const qint64 i = qint64(instance.position >> 32);
        if (i >= samples)
            break;
        const qint32 s0 = source.sample(i);
        // At the last arrived sample, it is held instead of interpolated toward data that has not
        // arrived.
        const qint32 s1 = i + 1 < samples ? source.sample(i + 1) : s0;
        const qint64 frac = qint64(instance.position & 0xffffffffu);
        m_mix[size_t(k)] += s0 + qint32(((s1 - s0) * frac) >> 32);
        instance.position += step;
    }
    instance.handedSinceSync += instance.sampleIndex() - startIndex;
    // The source ran out within this call. The position is pinned to its end; the instance
    // finishes if the source has ended, otherwise it buffers with its position frozen there.
    if (k < frames) {
        instance.position = quint64(samples) << 32;
        if (source.ended) {
            instance.finished = true;
        } else {
            instance.buffering = true;
            instance.frozenUs = samples * 1000000 / source.params.sampleRate;
        }
    }
    return k;
}

void AudioEngine::instanceFinished(Handle handle)
{
    // The queued frames, in milliseconds, are how long the already handed-out audio still takes to
    // be heard.
    const qint64 queuedMs = m_output ? m_output->queuedFrames() * 1000 / std::max(1, m_outputFormat.sampleRate) : 0;
    auto report = [this, handle] {
        const auto it = m_instances.find(handle);
        // By the time this runs, the instance may have been stopped or its source released.
        if (it == m_instances.end() || !it->second->finished)
            return;
        const SourceId source = it->second->source;
        // allInstancesFinished is emitted only by the last unfinished instance of the source.
        const bool others = std::any_of(m_instances.begin(), m_instances.end(), [&](const auto &entry) {
            return entry.first != handle && entry.second->source == source && !entry.second->finished;
        });
        updateOutput();
        if (!others)
            Q_EMIT allInstancesFinished(source);
    };
    // The end is reported when the last frames have been heard, not when they were handed out.
    if (queuedMs > 0)
        m_clock.singleShot(std::chrono::milliseconds(queuedMs), this, report);
    else
        post(report);
}

void AudioEngine::post(std::function<void()> fn)
{
    // Queued, even when called from the engine's own thread, so signals never reach listeners in
    // the middle of render or an append.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// The engine is built from the container's clock and opens the default audio device.
const Provider<AudioEngine> audioEngineProvider{"audioEngineProvider", [](ProviderContainer &c) {
    return std::make_shared<AudioEngine>(c.read(clockProvider), openDefaultAudioDevice);
}};
