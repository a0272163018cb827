// The preview's start: from the append that completes half a second of audio to the first frames
// handed to the output and the engine's "buffering ended" event, through the clock-paced output
// and, when a device exists, through QAudioSink (run it under scripts/with-private-pulse for a
// PulseAudio null sink). The CPU time of one waveform frame of a ten-minute track. The peak
// resident memory of the application holding a fully received ten-minute preview, against that of
// the shell alone: each in a child process of its own that starts the application (offscreen,
// against the stand-in service), shows the home tab and, for the second, receives the preview over
// HTTP (as fast as loopback carries it) into the editor's player.
//
//   bench_preview                 # all figures
//   bench_preview --memory        # only the memory figure
#include "app/audio_engine.h"
#include "page_bench.h"
#include "features/auth/services/token_storage.h"
#include "features/dubbing/services/audio_player_service.h"
#include "features/dubbing/services/dubbing_api_service.h"
#include "features/dubbing/services/mix_preview_stream.h"
#include "features/dubbing/widgets/waveform_item.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"
#include "support/fake_http.h"
#include "support/fake_platform.h"
#include "support/fake_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QTextStream>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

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

constexpr qint64 tenMinutesBytes = 10LL * 60 * 24000 * 2; // 28.8 MB of PCM s16le mono 24 kHz
constexpr qint64 previewPieceBytes = 4800;                // 100 ms, as the stand-in sends it

QCoro::Task<> receivePreview(ProviderContainer &container)
{
    DubbingApiService &api = container.read(dubbingApiServiceProvider);
    AudioPlayerService &player = container.read(audioPlayerServiceProvider);
    const ApiResult<MixPreviewStreamResult> opened =
        co_await api.mixPreviewStream(QStringLiteral("bench-tts"), std::nullopt, MixParams{});
    if (opened.isErr()) {
        std::fprintf(stderr, "the preview did not open: %s\n", qPrintable(opened.error().text()));
        QCoreApplication::exit(1);
        co_return;
    }
    const MixPreviewStreamResult result = opened.value();
    if (const std::optional<QString> failure = player.playStream(result.stream, result.durationMs)) {
        std::fprintf(stderr, "the preview did not play: %s\n", qPrintable(*failure));
        QCoreApplication::exit(1);
        co_return;
    }
    player.pause();
    auto *poll = new QTimer(&player);
    QObject::connect(poll, &QTimer::timeout, &player, [&player, poll] {
        if (!player.hasCompleteAudio())
            return;
        poll->stop();
        std::printf("preview_us=%lld\npeak_rss_kb=%lld\n", player.bufferedDurationUs(), benchResidentKb());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    poll->start(20);
}

// The application up to the home tab on screen; with `preview`, then a ten-minute preview held.
int runMemoryChild(int argc, char **argv, const QString &serviceUrl, bool preview, const QString &access,
                   const QString &refresh)
{
    // Signed in, as an earlier run left it.
    auto secrets = std::make_shared<FakeSecretStore>();
    secrets->values.insert(QLatin1String(TokenStorage::kAccessToken), access);
    secrets->values.insert(QLatin1String(TokenStorage::kRefreshToken), refresh);
    secrets->values.insert(QLatin1String(TokenStorage::kUserToken), access);
    bool homeRoute = false;
    bool measured = false;
    return benchRunApplication(
        argc, argv, serviceUrl, secrets, 120000, [&] { homeRoute = true; },
        [&](ProviderContainer &container) {
            if (!homeRoute || measured)
                return;
            measured = true;
            if (!preview) {
                std::printf("peak_rss_kb=%lld\n", benchResidentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
                return;
            }
            // Left to run on its own: the task's frame goes when the coroutine ends.
            [[maybe_unused]] QCoro::Task<> receiving = receivePreview(container);
        });
}

// Peak resident memory of a child run, in MB; negative when the run failed.
double memoryRun(FakeService &service, bool preview)
{
    const auto [access, refresh] = service.issueTokenPair();
    const std::optional<QHash<QByteArray, QByteArray>> values =
        benchRunChild({QStringLiteral("--memory-child"), service.baseUrl().toString(),
                       preview ? QStringLiteral("preview") : QStringLiteral("shell"), access, refresh});
    if (!values)
        return -1;
    const qint64 peakKb = values->value("peak_rss_kb", "-1").toLongLong();
    const qint64 previewUs = values->value("preview_us", "-1").toLongLong();
    if (preview && previewUs != tenMinutesBytes / 2 * 1000000 / 24000) {
        std::fprintf(stderr, "the preview held %lld us, not ten minutes\n", previewUs);
        return -1;
    }
    return peakKb < 0 ? -1 : peakKb / 1024.0;
}

bool measureMemory(QTextStream &out)
{
    FakeService service;
    service.seedDev();
    // Ten minutes of a tone in 100 ms pieces, made while the answer goes out, without pacing.
    service.route("POST", QStringLiteral("/api/v1/dubbing/mix-preview"), [](const FakeRequest &) {
        FakeReply reply = FakeReply::raw(200, {}, {{"Content-Type", "application/octet-stream"},
                                                  {"X-Duration-Ms", QByteArray::number(600000)}});
        auto sent = std::make_shared<qint64>(0);
        reply.morePieces = [sent]() -> std::optional<FakeReply::Piece> {
            if (*sent >= tenMinutesBytes)
                return std::nullopt;
            QByteArray bytes(previewPieceBytes, Qt::Uninitialized);
            for (qint64 i = 0; i < previewPieceBytes; i += 2) {
                const auto v = qint16(((*sent + i) / 2 % 100) * 300 - 15000);
                bytes[i] = char(v & 0xff);
                bytes[i + 1] = char((v >> 8) & 0xff);
            }
            *sent += previewPieceBytes;
            return FakeReply::Piece{bytes, 0}; // as fast as loopback takes them
        };
        return reply;
    });
    if (!service.start()) {
        out << "memory: the stand-in service did not start\n";
        return false;
    }
    const double shell = memoryRun(service, false);
    const double held = memoryRun(service, true);
    if (shell < 0 || held < 0) {
        out << "memory: a run failed\n";
        return false;
    }
    out << "peak memory: shell " << shell << " MB, holding a 10-minute preview " << held << " MB (+" << held - shell
        << " MB; goal <= +60 MB)\n";
    return held - shell <= 60;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc >= 6 && qstrcmp(argv[1], "--memory-child") == 0)
        return runMemoryChild(argc, argv, QString::fromLocal8Bit(argv[2]), qstrcmp(argv[3], "preview") == 0,
                              QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc >= 2 && qstrcmp(argv[1], "--memory") == 0)
        return measureMemory(out) ? 0 : 1;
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
    out.flush();
    return measureMemory(out) ? 0 : 1;
}
