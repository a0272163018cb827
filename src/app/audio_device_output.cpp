#include "app/audio_output.h"
#include "shared/core/platform_modules.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

namespace {
// The engine writes to the sink (push mode) on a timer of its own, as much as `bytesFree` says the
// sink takes. A pulling sink is at the mercy of its backend: Qt's PulseAudio sink reads whole 20 ms
// periods only while its buffer has room for one, so with a 32 ms buffer it read one period, the
// server waited for more before it started, and nothing ever played or ended. Other backends stop
// reading after an empty read (idle on underrun). Writing what the sink has room for needs neither.
class SinkOutput final : public AudioOutput {
public:
    static constexpr int feedMs = 5;

    SinkOutput(const QAudioDevice &device, const QAudioFormat &qtFormat, AudioOutputFormat format, int bufferFrames)
        : m_sink(new QAudioSink(device, qtFormat, this)), m_format(format)
    {
        m_sink->setBufferSize(qsizetype(bufferFrames) * format.bytesPerFrame());
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(feedMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { feed(); });
    }

    bool start(Render render) override
    {
        stop();
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
            stop();
            return false;
        }
        m_render = std::move(render);
        // The bytes the device needs before it plays are handed over at once, not a tick later.
        feed();
        m_timer.start();
        return true;
    }
    void suspend() override
    {
        if (!m_io)
            return;
        m_timer.stop();
        m_sink->suspend();
    }
    void resume() override
    {
        if (!m_io)
            return;
        m_sink->resume();
        feed();
        m_timer.start();
    }
    void stop() override
    {
        m_timer.stop();
        m_render = nullptr;
        m_pendingFrom = m_pendingTo = 0;
        if (!m_io)
            return;
        m_io = nullptr; // owned by the sink
        m_sink->stop();
    }
    AudioOutputFormat format() const override { return m_format; }
    qint64 queuedFrames() const override
    {
        if (!m_io)
            return 0;
        const qint64 queued = qint64(m_sink->bufferSize()) - qint64(m_sink->bytesFree());
        return (std::max<qint64>(0, queued) + m_pendingTo - m_pendingFrom) / m_format.bytesPerFrame();
    }
    bool isSilent() const override { return false; }

private:
    void feed()
    {
        const qint64 bytesPerFrame = m_format.bytesPerFrame();
        // At most what the sink could take when the feed began: a backend whose free space does not
        // shrink at once on a write cannot keep this loop going.
        qint64 budget = qint64(m_sink->bytesFree()) / bytesPerFrame * bytesPerFrame;
        while (m_io && m_render && budget > 0) {
            if (m_pendingFrom == m_pendingTo) {
                const qint64 room = std::min(budget, qint64(m_sink->bytesFree()) / bytesPerFrame * bytesPerFrame);
                if (room <= 0)
                    return;
                if (m_scratch.size() < size_t(room))
                    m_scratch.resize(size_t(room)); // grows to the sink's buffer once, then reused
                m_pendingFrom = 0;
                m_pendingTo = m_render(m_scratch.data(), room);
                if (m_pendingTo <= 0) {
                    m_pendingTo = 0;
                    return; // nothing to play now
                }
            }
            // A sink may take fewer bytes than it said; the rest goes first next time.
            const qint64 written = m_io->write(m_scratch.data() + m_pendingFrom, m_pendingTo - m_pendingFrom);
            if (written <= 0)
                return;
            m_pendingFrom += written;
            budget -= written;
        }
    }

    QAudioSink *m_sink;
    QIODevice *m_io = nullptr;
    AudioOutputFormat m_format;
    Render m_render;
    QTimer m_timer;
    std::vector<char> m_scratch;
    qint64 m_pendingFrom = 0;
    qint64 m_pendingTo = 0;
};
} // namespace

extern "C" MIRAVO_MODULE_EXPORT AudioOutput *miravoOpenAudioDevice(const AudioOutputConfig &config)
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
    return new SinkOutput(device, qtFormat, format, config.bufferFrames);
}
