#include "app/audio_output.h"

#include "shared/services/clock.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>

namespace {
// The sink pulls through this device; every read renders straight into the sink's memory.
class RenderDevice final : public QIODevice {
public:
    explicit RenderDevice(AudioOutput::Render render, QObject *parent) : QIODevice(parent), m_render(std::move(render))
    {
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 20; }

protected:
    qint64 readData(char *data, qint64 maxSize) override { return m_render ? m_render(data, maxSize) : 0; }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    AudioOutput::Render m_render;
};

class SinkOutput final : public AudioOutput {
public:
    SinkOutput(const QAudioDevice &device, const QAudioFormat &qtFormat, AudioOutputFormat format, int bufferFrames)
        : m_sink(new QAudioSink(device, qtFormat, this)), m_format(format)
    {
        m_sink->setBufferSize(qsizetype(bufferFrames) * format.bytesPerFrame());
    }

    bool start(Render render) override
    {
        stop();
        m_device = new RenderDevice(std::move(render), this);
        m_device->open(QIODevice::ReadOnly);
        m_sink->start(m_device);
        if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            stop();
            return false;
        }
        return true;
    }
    void suspend() override
    {
        if (m_device)
            m_sink->suspend();
    }
    void resume() override
    {
        if (m_device)
            m_sink->resume();
    }
    void stop() override
    {
        if (!m_device)
            return;
        m_sink->stop();
        m_device->deleteLater();
        m_device = nullptr;
    }
    AudioOutputFormat format() const override { return m_format; }
    qint64 queuedFrames() const override
    {
        if (!m_device)
            return 0;
        const qint64 queued = qint64(m_sink->bufferSize()) - qint64(m_sink->bytesFree());
        return std::max<qint64>(0, queued) / m_format.bytesPerFrame();
    }
    bool isSilent() const override { return false; }

private:
    QAudioSink *m_sink;
    RenderDevice *m_device = nullptr;
    AudioOutputFormat m_format;
};
} // namespace

std::unique_ptr<AudioOutput> openDefaultAudioDevice(const AudioOutputConfig &config)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    QAudioFormat qtFormat;
    qtFormat.setSampleRate(config.sampleRate);
    qtFormat.setChannelCount(config.channels);
    qtFormat.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(qtFormat)) {
        // The device's own sample format at our rate and layout; else its preferred format.
        qtFormat.setSampleFormat(device.preferredFormat().sampleFormat());
        if (!device.isFormatSupported(qtFormat))
            qtFormat = device.preferredFormat();
    }
    AudioOutputFormat format;
    format.sampleRate = qtFormat.sampleRate();
    format.channels = qtFormat.channelCount();
    if (qtFormat.sampleFormat() == QAudioFormat::Int16)
        format.sample = AudioOutputFormat::Sample::int16;
    else if (qtFormat.sampleFormat() == QAudioFormat::Float)
        format.sample = AudioOutputFormat::Sample::float32;
    else
        return nullptr; // 8- and 32-bit integer devices are not worth a converter of their own
    if (format.sampleRate <= 0 || format.channels <= 0)
        return nullptr;
    return std::make_unique<SinkOutput>(device, qtFormat, format, config.bufferFrames);
}

ClockPacedOutput::ClockPacedOutput(Clock &clock, AudioOutputFormat format, QObject *parent)
    : AudioOutput(parent), m_clock(clock), m_format(format)
{
}

ClockPacedOutput::~ClockPacedOutput()
{
    halt();
}

bool ClockPacedOutput::start(Render render)
{
    halt();
    m_render = std::move(render);
    run();
    return true;
}

void ClockPacedOutput::suspend()
{
    halt();
}

void ClockPacedOutput::resume()
{
    if (m_render && !m_timer)
        run();
}

void ClockPacedOutput::stop()
{
    halt();
    m_render = nullptr;
}

void ClockPacedOutput::run()
{
    m_lastMs = m_clock.elapsedMs();
    m_timer = m_clock.startTimer(std::chrono::milliseconds(tickMs), true, this);
    connect(m_timer, &ClockTimer::timeout, this, &ClockPacedOutput::tick);
    // A device takes its first period at once; so does this output.
    pull(qint64(m_format.sampleRate) * tickMs / 1000);
}

void ClockPacedOutput::halt()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

void ClockPacedOutput::tick()
{
    const qint64 now = m_clock.elapsedMs();
    const qint64 frames = (now - m_lastMs) * m_format.sampleRate / 1000;
    m_lastMs = now;
    pull(frames);
}

void ClockPacedOutput::pull(qint64 frames)
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    const qint64 chunkFrames = qint64(m_format.sampleRate) / 10;
    if (m_scratch.size() < size_t(chunkFrames * bytesPerFrame))
        m_scratch.resize(size_t(chunkFrames * bytesPerFrame));
    while (frames > 0 && m_render) {
        const qint64 now = std::min(frames, chunkFrames);
        const qint64 got = m_render(m_scratch.data(), now * bytesPerFrame);
        if (got < now * bytesPerFrame)
            break; // nothing more to play now
        frames -= now;
    }
}
