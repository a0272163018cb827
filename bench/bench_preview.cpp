// The preview's start: from the append that completes half a second of audio to the first frames
// handed to the output and the engine's "buffering ended" event, through the clock-paced output
// and, when a device exists, through QAudioSink. Also the CPU time of one waveform frame of a
// ten-minute track.
#include "app/audio_engine.h"
#include "features/dubbing/widgets/waveform_item.h"
#include "shared/services/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {
// Wraps an output to note when its first frames were rendered.
class TimedOutput final : public AudioOutput {
public:
    TimedOutput(std::unique_ptr<AudioOutput> inner, QElapsedTimer &timer, qint64 &firstNs)
        : m_inner(std::move(inner)), m_timer(timer), m_firstNs(firstNs)
    {
    }
    bool start(Render render) override
    {
        return m_inner->start([this, render](char *data, qint64 max) {
            const qint64 got = render(data, max);
            if (got > 0 && m_firstNs < 0)
                m_firstNs = m_timer.nsecsElapsed();
            return got;
        });
    }
    void suspend() override { m_inner->suspend(); }
    void resume() override { m_inner->resume(); }
    void stop() override { m_inner->stop(); }
    AudioOutputFormat format() const override { return m_inner->format(); }
    qint64 queuedFrames() const override { return m_inner->queuedFrames(); }
    bool isSilent() const override { return m_inner->isSilent(); }

private:
    std::unique_ptr<AudioOutput> m_inner;
    QElapsedTimer &m_timer;
    qint64 &m_firstNs;
};

struct StartTimes {
    double firstAudioMs = -1;
    double playingMs = -1;
};

StartTimes measureStart(bool device)
{
    SystemClock clock;
    QElapsedTimer timer;
    qint64 firstNs = -1;
    AudioEngine engine(clock, [&](const AudioOutputConfig &config) -> std::unique_ptr<AudioOutput> {
        std::unique_ptr<AudioOutput> inner = device ? openDefaultAudioDevice(config)
                                                    : std::make_unique<ClockPacedOutput>(clock, AudioOutputFormat{});
        if (!inner)
            return nullptr;
        return std::make_unique<TimedOutput>(std::move(inner), timer, firstNs);
    });
    qint64 playingNs = -1;
    QObject::connect(&engine, &AudioEngine::buffering, &engine, [&](bool buffering, AudioEngine::Handle, double) {
        if (!buffering && playingNs < 0)
            playingNs = timer.nsecsElapsed();
    });
    const auto source = engine.openBufferStream({});
    const auto handle = engine.play(source.value());
    Q_UNUSED(handle);
    const QByteArray almost(23998, '\1');
    engine.appendToStream(source.value(), almost);
    timer.start();
    engine.appendToStream(source.value(), QByteArray(2, '\1')); // completes 0.5 s
    QElapsedTimer limit;
    limit.start();
    while ((firstNs < 0 || playingNs < 0) && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return {firstNs / 1e6, playingNs / 1e6};
}

double waveformFrameMs()
{
    WaveformItem item;
    item.setSize(QSizeF(400, 64));
    QList<int> peaks(12000);
    for (int i = 0; i < peaks.size(); ++i)
        peaks[i] = (i * 7919) % 32768;
    item.setPeaks(peaks);
    item.setPeaksPerSecond(20);
    item.setVoice(false);
    item.setMaxOffsetMs(600000);
    QImage image(400, 64, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    item.dragStart();
    for (int i = 0; i < 200; ++i) {
        item.dragUpdate(-40);
        image.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter painter(&image);
        item.paint(&painter);
        painter.end();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() * 95 / 100];
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const StartTimes paced = measureStart(false);
    out << "preview start, clock-paced output: first audio " << paced.firstAudioMs << " ms, playing "
        << paced.playingMs << " ms\n";
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        out << "preview start, QAudioSink: no output device\n";
    } else {
        const StartTimes sink = measureStart(true);
        out << "preview start, QAudioSink: first audio " << sink.firstAudioMs << " ms, playing " << sink.playingMs
            << " ms\n";
    }
    out << "waveform frame, 10-minute track during a drag (p95): " << waveformFrameMs() << " ms\n";
    return 0;
}
