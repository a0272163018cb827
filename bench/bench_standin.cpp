// The stand-in's audio: 300 characters with marks synthesised (with resampling and peaks), and the
// time from a ten-minute mix request with music to its first audio byte.
#include "standin_audio.h"
#include "standin_music.h"
#include "standin_speech.h"
#include "support/fake_dubbing_audio.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

QString benchText()
{
    // Each pass puts the sentence back with a phoneme-marked 重 after its tenth character and a
    // half-second break after it, so it adds the sentence's 25 characters plus one. Twelve passes
    // give 312 characters, the first count not below 300.
    const QString sentence = QStringLiteral("欢迎光临本店，今日全场八折优惠，会员另享双倍积分。");
    QString ssml = QStringLiteral("<speak>");
    int chars = 0;
    while (chars < 300) {
        ssml += sentence.left(10) + QStringLiteral("<phoneme alphabet=\"py\" ph=\"zhong4\">重</phoneme>")
            + sentence.mid(10) + QStringLiteral("<break time=\"0.5s\"/>");
        chars += int(sentence.size()) + 1;
    }
    return ssml + QStringLiteral("</speak>");
}

// Takes its own copy so the caller's order stays. For five runs it returns index 2, the third
// smallest; for an even count, the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    // Synthesis: parse, speak each run, resample, trim, pauses, peaks.
    const QString ssml = benchText();
    std::vector<double> synthMs;
    double speechSeconds = 0;
    // Each run uses another voice style, 1 to 5, and times parsing, speaking and peaks together.
    // The peaks are inside the timing even though their value goes unused.
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        const standin::SsmlScript script = standin::parseSsml(ssml);
        const standin::Pcm pcm = standin::speak(script.pieces, standin::voiceStyleFor(1 + run));
        const QList<int> peaks = standin::peaksOf(pcm);
        synthMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Overwritten each run, so the report gives the last run's length: its sample count over
        // the sample rate.
        speechSeconds = double(pcm.size()) / standin::kSampleRate;
        Q_UNUSED(peaks);
    }
    out << "synthesis of 300 characters with marks: median " << median(synthMs) << " ms (" << speechSeconds
        << " s of speech)\n";

    // Ten minutes of music registered in memory, a voice, and the mix preview over HTTP.
    QTemporaryDir data;
    FakeService service;
    FakeDubbingContent content = addDubbingRoutes(service);
    const auto audio = addDubbingAudio(service, content, data.path());
    // The requests below carry no credentials, so the dubbing routes are set not to require them.
    service.requireAuthFor(QStringLiteral("/api/v1/dubbing"), false);
    if (!service.start())
        return 1;
    // 600000 ms is the ten minutes. The halved size and the even indices keep one float of each
    // pair.
    const std::vector<float> music = standin::makeMusic(7, 600000, standin::kSampleRate);
    auto mono = std::make_shared<standin::Pcm>(music.size() / 2);
    for (size_t i = 0; i < mono->size(); ++i)
        (*mono)[i] = qint16(std::lround(std::clamp(music[i * 2], -1.0f, 1.0f) * 32767));
    audio->musics.insert(QStringLiteral("bgm-bench"), {mono, QString(), QString()});
    // The music's samples and its 600000 ms length are registered under the same id that the
    // request names.
    content.jobs->bgm.insert(QStringLiteral("bgm-bench"), {600000});
    const standin::SsmlScript script = standin::parseSsml(ssml);
    audio->voices.insert(QStringLiteral("tts-bench"),
                         {std::make_shared<standin::Pcm>(standin::speak(script.pieces, standin::voiceStyleFor(1))), ssml, 1, 300});
    content.jobs->tts.insert(QStringLiteral("tts-bench"), {1});

    QNetworkAccessManager nam;
    const QJsonObject params{{"voice_delay_ms", 0}, {"bgm_start_ms", 0},     {"voice_volume", 1.0},
                             {"bgm_volume", 1.0},   {"voice_loop_mode", true}, {"voice_gap_ms", 3000},
                             {"bgm_volume_down", true}, {"voice_speed", 1.1}};
    std::vector<double> firstByteMs;
    for (int run = 0; run < 5; ++run) {
        QNetworkRequest request(service.url(QStringLiteral("/api/v1/dubbing/mix-preview")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = nam.post(request, QJsonDocument(QJsonObject{{"tts_id", "tts-bench"},
                                                                            {"bgm_id", "bgm-bench"},
                                                                            {"params", params}})
                                                      .toJson(QJsonDocument::Compact));
        // -1 means no byte yet. A reply that brings no data leaves -1 among the samples.
        double first = -1;
        qint64 total = 0;
        // The handler runs inside the loop below. It records only the first chunk's time and adds
        // up the bytes of every chunk.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            if (first < 0)
                first = double(timer.nsecsElapsed()) / 1e6;
            total += reply->readAll().size();
        });
        // Blocks until the whole answer has arrived, so the runs never overlap.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Only the first run reports the answer's size, its full time and the duration header.
        if (run == 0)
            out << "ten-minute mix: " << total << " bytes, whole answer in " << double(timer.nsecsElapsed()) / 1e6
                << " ms, X-Duration-Ms " << reply->rawHeader("X-Duration-Ms") << "\n";
        firstByteMs.push_back(first);
        reply->deleteLater();
    }
    out << "first audio byte of a ten-minute mix with music: median " << median(firstByteMs) << " ms, worst "
        << *std::max_element(firstByteMs.begin(), firstByteMs.end()) << " ms\n";
    return 0;
}
