#include "standin_audio.h"
#include "standin_codec.h"
#include "standin_music.h"
#include "support/fake_auth_routes.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_device_routes.h"
#include "support/fake_dubbing_audio.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_service.h"
#include "support/manual_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

const QString standinTtsPath = QStringLiteral("/api/v1/dubbing/tts");
const QString standinBgmPath = QStringLiteral("/api/v1/dubbing/bgm");
const QString standinMixPath = QStringLiteral("/api/v1/dubbing/mix-preview");
const QString standinExportPath = QStringLiteral("/api/v1/dubbing/export");

// Two bytes make one sample; an odd trailing byte is dropped by the integer division.
standin::Pcm pcmOfBytes(const QByteArray &bytes)
{
    standin::Pcm pcm(size_t(bytes.size() / 2));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = qFromLittleEndian<qint16>(bytes.constData() + i * 2);
    return pcm;
}

// The window [from, from + count) is clipped at both ends, and `n` counts only the samples
// actually summed, so a window partly past the end averages what exists and one wholly outside
// answers 0.
double windowRms(const standin::Pcm &pcm, qsizetype from, qsizetype count)
{
    double sum = 0;
    qsizetype n = 0;
    for (qsizetype i = std::max<qsizetype>(0, from); i < from + count && i < qsizetype(pcm.size()); ++i, ++n)
        sum += double(pcm[size_t(i)]) * pcm[size_t(i)];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// Like a silence count, but at a level the caller picks; previews are checked at 300.
qsizetype longestQuiet(const standin::Pcm &pcm, int level)
{
    qsizetype best = 0;
    qsizetype run = 0;
    for (const qint16 s : pcm) {
        run = std::abs(int(s)) < level ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// No delay, music from its start, full volumes, ducking on and normal speed; the 3000 ms gap
// matters only when `loop` is true.
QJsonObject mixParams(bool loop = false)
{
    return {{"voice_delay_ms", 0}, {"bgm_start_ms", 0},     {"voice_volume", 1.0},       {"bgm_volume", 1.0},
            {"voice_loop_mode", loop}, {"voice_gap_ms", 3000}, {"bgm_volume_down", true}, {"voice_speed", 1.0}};
}

} // namespace

class TestStandinService : public QObject {
    Q_OBJECT

    struct Answer {
        // Status 0 with an empty body is what a timed-out request answers.
        int status = 0;
        QByteArray body;
        QNetworkReply *reply = nullptr; // for headers; owned by the test's manager
        QByteArray header(const QByteArray &name) const { return reply->rawHeader(name); }
    };

    ManualClock clock;
    std::unique_ptr<FakeService> service;
    FakeDubbingContent content;
    std::shared_ptr<FakeDubbingAudio> audio;
    std::unique_ptr<QNetworkAccessManager> nam;
    QString token;

    Answer send(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                const QByteArray &range = {})
    {
        // Absolute addresses (a work's audio_url, a user track) are used as given; paths are
        // resolved against the service.
        QNetworkRequest request(path.startsWith(QLatin1String("http")) ? QUrl(path) : service->url(path));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = nullptr;
        // Every method other than GET goes out as a POST with a compact JSON body.
        if (method == "GET") {
            reply = nam->get(request);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            reply = nam->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        // Replies belong to the manager, so they live until cleanup resets it.
        reply->setParent(nam.get());
        // Waits for the network only; nothing here waits on the service's clock.
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply};
    }

    // Answers the tts_id of the first done event, or an empty string when the synthesis was
    // refused.
    QString synthesise(const QString &ssml, int speakerId = 1)
    {
        const Answer answer = send("POST", standinTtsPath, {{"text", ssml}, {"speaker_id", speakerId}, {"sample_rate", 24000}});
        const QList<QJsonObject> done = fakedubbing::eventsNamed(answer.body, "done");
        return done.isEmpty() ? QString() : done.first().value(QStringLiteral("tts_id")).toString();
    }

    // Points the analysis at the service's own address for a seeded track and answers the bgm_id,
    // or an empty string on refusal.
    QString analyseMusic(const QString &track = QStringLiteral("melody_1"))
    {
        const Answer answer = send("POST", standinBgmPath,
                                   {{"bgm_url", service->url(FakeDubbingAudio::musicPath(track)).toString()},
                                    {"bgm_name", "晨光"}});
        const QList<QJsonObject> done = fakedubbing::eventsNamed(answer.body, "done");
        return done.isEmpty() ? QString() : done.first().value(QStringLiteral("bgm_id")).toString();
    }

private Q_SLOTS:
    void init()
    {
        service = std::make_unique<FakeService>(&clock);
        FakeAuthRoutes::install(*service);
        // The dubbing content is kept so the audio routes can find its jobs and the tests can read
        // its works and jobs directly.
        content = addDubbingRoutes(*service, &clock);
        audio = addDubbingAudio(*service, content);
        QVERIFY(service->start());
        // The token is issued only after the service has started.
        token = service->issueAccessToken(QStringLiteral("u1"));
        nam = std::make_unique<QNetworkAccessManager>();
    }
    void cleanup()
    {
        // The manager goes first so its replies are gone before the service, then the audio built
        // on the content, then the content and the service.
        nam.reset();
        audio.reset();
        content = {};
        service.reset();
    }

    void synthesisAnswersRealSamplesAndAPreviewPlaysThePause()
    {
        const Answer answer = send("POST", standinTtsPath,
                                   {{"text", R"(<speak>欢迎光临<break time="1s"/>全场八折</speak>)"},
                                    {"speaker_id", 2},
                                    {"sample_rate", 24000}});
        QCOMPARE(answer.status, 200);
        // At least three progress events come back: the start, one for each run of text, and the
        // end.
        QVERIFY(fakedubbing::eventsNamed(answer.body, "progress").size() >= 3); // start, each run, end
        const QJsonObject done = fakedubbing::eventsNamed(answer.body, "done").value(0);
        const int durationMs = done.value(QStringLiteral("duration_ms")).toInt();
        QVERIFY(durationMs > 1500);
        QCOMPARE(done.value(QStringLiteral("peaks_per_second")).toInt(), 20);
        // At 20 peaks per second a duration of d ms carries d * 20 / 1000 peaks, give or take one.
        QVERIFY(std::abs(done.value(QStringLiteral("peaks")).toArray().size() - durationMs * 20 / 1000) <= 1);

        const Answer preview = send("POST", standinMixPath,
                                    {{"tts_id", done.value(QStringLiteral("tts_id"))}, {"bgm_id", QJsonValue::Null}, {"params", mixParams()}});
        QCOMPARE(preview.status, 200);
        // The body is 24000 samples per second at two bytes each, so 48 bytes per millisecond; the
        // header's duration must match it.
        QCOMPARE(preview.header("X-Duration-Ms").toInt(), int(preview.body.size() / 48));
        // With no music and no delay the mix lasts exactly as long as the synthesis reported.
        QCOMPARE(int(preview.body.size() / 48), durationMs);
        // "[1秒]" is a second of silence in the mix.
        QCOMPARE(longestQuiet(pcmOfBytes(preview.body), 300), standin::samplesOfMs(1000));
    }

    void refusedSynthesesAnswerAnErrorEvent_data()
    {
        QTest::addColumn<QString>("ssml");
        QTest::addColumn<int>("speakerId");
        QTest::newRow("unknown speaker") << "<speak>你好</speak>" << 999;
        QTest::newRow("doctype") << R"(<!DOCTYPE speak><speak>你好</speak>)" << 1;
        QTest::newRow("pause over 30 s") << R"(<speak>你好<break time="31s"/></speak>)" << 1;
    }
    // A refusal still answers 200: the error arrives as one error event in the stream, and no done
    // event follows.
    void refusedSynthesesAnswerAnErrorEvent()
    {
        QFETCH(QString, ssml);
        QFETCH(int, speakerId);
        const Answer answer = send("POST", standinTtsPath, {{"text", ssml}, {"speaker_id", speakerId}, {"sample_rate", 24000}});
        QCOMPARE(answer.status, 200);
        QCOMPARE(fakedubbing::eventsNamed(answer.body, "error").size(), 1);
        QVERIFY(fakedubbing::eventsNamed(answer.body, "done").isEmpty());
    }

    // Rows starting "own:" get the service's base address at run time; a bare path also counts as
    // the service's own, while another host, a path climbing out of the audio folder or an unknown
    // track name is refused.
    void musicAnalysisDecodesOnlyTheStandinsOwnFiles_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("seeded track") << "own:/static/audio/melody_2.mp3" << true;
        QTest::newRow("bare path") << "/static/audio/melody_2.mp3" << true;
        QTest::newRow("elsewhere") << "https://cdn.example.com/static/audio/melody_2.mp3" << false;
        QTest::newRow("not in the table") << "own:/static/audio/../../etc/passwd" << false;
        QTest::newRow("unknown name") << "own:/static/audio/melody_9.mp3" << false;
    }
    void musicAnalysisDecodesOnlyTheStandinsOwnFiles()
    {
        QFETCH(QString, url);
        QFETCH(bool, decoded);
        if (url.startsWith(QLatin1String("own:")))
            url = service->url(url.mid(4)).toString();
        const Answer answer = send("POST", standinBgmPath, {{"bgm_url", url}, {"bgm_name", "x"}});
        QCOMPARE(answer.status, 200);
        const QList<QJsonObject> done = fakedubbing::eventsNamed(answer.body, "done");
        QCOMPARE(done.size(), decoded ? 1 : 0);
        QCOMPARE(fakedubbing::eventsNamed(answer.body, "error").size(), decoded ? 0 : 1);
        if (decoded)
            QVERIFY(std::abs(done.first().value(QStringLiteral("duration_ms")).toInt() - 40000) <= 100);
    }

    // `from` below zero counts back from the end of the file, and a `length` of -1 means to the
    // end, as QByteArray::mid takes it; several ranges at once are answered with the whole file.
    void filesAnswerRanges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("from"); // -1: to the end counted from `size`
        QTest::addColumn<qint64>("length");
        QTest::newRow("whole") << QByteArray() << 200 << qint64(0) << qint64(-1);
        QTest::newRow("first bytes") << QByteArray("bytes=0-99") << 206 << qint64(0) << qint64(100);
        QTest::newRow("open end") << QByteArray("bytes=1000-") << 206 << qint64(1000) << qint64(-1);
        QTest::newRow("suffix") << QByteArray("bytes=-10") << 206 << qint64(-10) << qint64(10);
        QTest::newRow("past the end") << QByteArray("bytes=99999999-") << 416 << qint64(0) << qint64(0);
        QTest::newRow("several ranges: whole") << QByteArray("bytes=0-1,5-6") << 200 << qint64(0) << qint64(-1);
    }
    void filesAnswerRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        // The file is read straight from the audio routes so the answer can be compared byte for
        // byte.
        const QByteArray whole = audio->file(FakeDubbingAudio::musicPath(QStringLiteral("melody_1")));
        QVERIFY(whole.size() > 100000);
        const Answer answer = send("GET", FakeDubbingAudio::musicPath(QStringLiteral("melody_1")), {}, range);
        QCOMPARE(answer.status, status);
        if (status == 416) {
            QCOMPARE(answer.header("Content-Range"), "bytes */" + QByteArray::number(whole.size()));
            return;
        }
        // Example: "bytes=-10" gives start = size - 10 and length 10; "bytes=1000-" gives
        // mid(1000, -1), everything from byte 1000.
        const qint64 start = from < 0 ? whole.size() + from : from;
        const QByteArray expected = whole.mid(start, length);
        QCOMPARE(answer.header("Content-Type"), QByteArray("audio/mpeg"));
        QCOMPARE(answer.header("Content-Length").toLongLong(), qint64(expected.size()));
        QCOMPARE(answer.body, expected);
        // The last byte in Content-Range is inclusive, so the first 100 bytes are "0-99".
        if (status == 206)
            QCOMPARE(answer.header("Content-Range"), "bytes " + QByteArray::number(start) + '-'
                         + QByteArray::number(start + expected.size() - 1) + '/' + QByteArray::number(whole.size()));
    }

    void anExportIsTheMixAsMp3AndTakesOneUnitOfQuota()
    {
        // As in the dev service: works without a file of their own answer a tone, never an export.
        addWorkAudioRoutes(*service)->tone = true;
        // One unit of quota allows exactly one export; the second attempt at the end must be
        // refused.
        FakeAuthRoutes::of(*service)->account(QStringLiteral("u1")).quota = 1;
        const QString ssml = QStringLiteral(R"(<speak>新品上市，<phoneme alphabet="py" ph="zhong4">重</phoneme>磅选购。</speak>)");
        const QString ttsId = synthesise(ssml);
        const QString bgmId = analyseMusic();
        QVERIFY(!ttsId.isEmpty() && !bgmId.isEmpty());
        QJsonObject params = mixParams(true);
        params.insert(QStringLiteral("voice_delay_ms"), 500);
        params.insert(QStringLiteral("bgm_start_ms"), 20000); // 12 s of music left
        const QJsonObject body{{"tts_id", ttsId}, {"bgm_id", bgmId}, {"params", params},
                               {"title", "开业"}, {"artist", QJsonValue::Null}, {"draft_id", QJsonValue::Null}};
        const Answer preview = send("POST", standinMixPath, {{"tts_id", ttsId}, {"bgm_id", bgmId}, {"params", params}});
        // The voice loops, so the mix lasts the music left after 20 s of a 32 s track: about 12000
        // ms.
        QVERIFY(std::abs(preview.header("X-Duration-Ms").toInt() - 12000) <= 30);

        const Answer exported = send("POST", standinExportPath, body);
        QCOMPARE(exported.status, 200);
        // Steps are kept in the order of their first appearance, each once, however many progress
        // events repeat them.
        QStringList steps;
        for (const QJsonObject &p : fakedubbing::eventsNamed(exported.body, "progress")) {
            if (!steps.contains(p.value(QStringLiteral("step")).toString()))
                steps.append(p.value(QStringLiteral("step")).toString());
        }
        QCOMPARE(steps, (QStringList{"mixing", "encoding", "uploading", "saving"}));
        const QString workId = fakedubbing::eventsNamed(exported.body, "done").value(0).value(QStringLiteral("work_id")).toString();
        const QJsonObject *work = content.works->find(workId);
        QVERIFY(work);
        const QJsonObject param = work->value(QStringLiteral("param")).toObject();
        QCOMPARE(param.value(QStringLiteral("dubbing_name")).toString(), QStringLiteral("开业"));
        QCOMPARE(param.value(QStringLiteral("codec")).toString(), QStringLiteral("mp3"));
        QCOMPARE(param.value(QStringLiteral("sample_rate")).toInt(), 24000);
        // audio_len is in whole seconds: the 12 s of the mix.
        QCOMPARE(param.value(QStringLiteral("audio_len")).toInt(), 12);
        QCOMPARE(param.value(QStringLiteral("bgm_start_time")).toInt(), 20000);
        QCOMPARE(param.value(QStringLiteral("text")).toString(), ssml);
        // Ten is the count of the characters left once the markup and the reading are stripped,
        // punctuation included.
        QCOMPARE(param.value(QStringLiteral("text_len")).toInt(), 10); // the reading's pinyin is not billed
        // The fifth progress event is taken as the last upload report; its total must equal the
        // size of the file downloaded below.
        const QJsonObject lastUpload = fakedubbing::eventsNamed(exported.body, "progress")[4].value(QStringLiteral("detail")).toObject();

        // The file at its address is the preview's mix: the same level envelope (the encoder's
        // delay is removed by its header, a few milliseconds are allowed).
        const Answer file = send("GET", param.value(QStringLiteral("audio_url")).toString());
        QCOMPARE(file.status, 200);
        QCOMPARE(lastUpload.value(QStringLiteral("total")).toInteger(), qint64(file.body.size()));
        const std::optional<standin::Pcm> decoded = standin::decodeMp3(file.body);
        QVERIFY(decoded);
        const standin::Pcm mix = pcmOfBytes(preview.body);
        // The decoded export may differ from the preview by less than 60 ms of samples.
        QVERIFY(std::abs(qsizetype(decoded->size()) - qsizetype(mix.size())) < standin::samplesOfMs(60));
        // Levels are compared window by window, 250 ms each; the worst difference must stay under
        // a tenth of a quarter of full scale, about 819.
        const qsizetype window = standin::samplesOfMs(250);
        double worst = 0;
        for (qsizetype at = 0; at + window <= qsizetype(mix.size()); at += window)
            worst = std::max(worst, std::abs(windowRms(*decoded, at, window) - windowRms(mix, at, window)));
        QVERIFY2(worst < 0.1 * 32768 * 0.25, qPrintable(QString::number(worst)));
        // Before the delayed voice the music plays.
        QVERIFY(windowRms(mix, 0, standin::samplesOfMs(400)) > 300);

        // The first export used the only unit of quota, so the same request now answers 422.
        const Answer refused = send("POST", standinExportPath, body);
        QCOMPARE(refused.status, 422);
        const QJsonObject error = QJsonDocument::fromJson(refused.body).object().value(QStringLiteral("error")).toObject();
        QCOMPARE(error.value(QStringLiteral("type")).toString(), QStringLiteral("quota_exceeded"));
    }

    // A track the user uploaded can be the music of a dubbing: the analysis reads it like a
    // seeded one.
    void anUploadedTrackCanBeAnalysed()
    {
        // Registers the catalogue routes and has the audio routes serve files stored there, so an
        // uploaded track gets an address of its own.
        const std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(*service);
        audio->serveUserTracksOf(*catalogue);
        const QString key = QStringLiteral("bgm/u1/song.mp3");
        // The uploaded file is the bytes of a seeded track, stored under a key in u1's folder.
        catalogue->stored.insert(key, audio->music.mp3(QStringLiteral("melody_1")));
        const Answer registered = send("POST", QStringLiteral("/api/v1/user-bgm"), {{"audio_key", key}, {"name", "我的歌"}});
        QCOMPARE(registered.status, 200);
        const QString url = QJsonDocument::fromJson(registered.body).object().value(QStringLiteral("audio_url")).toString();
        QVERIFY(url.startsWith(QLatin1String("http")));
        const Answer analysed = send("POST", standinBgmPath, {{"bgm_url", url}, {"bgm_name", "我的歌"}});
        QCOMPARE(fakedubbing::eventsNamed(analysed.body, "done").size(), 1);
        // The uploaded track's address also answers ranges.
        QCOMPARE(send("GET", url, {}, "bytes=0-9").status, 206);
    }

    // The dev service's templates carry marked texts over its music, and their audio is its own
    // mix of exactly that: a real MP3 as long as the looped music.
    void seededTemplatesServeTheirOwnMix()
    {
        // A separate dev service on the default data folder, seeded as the dev tool seeds it; it
        // shares the test's clock but not its routes.
        FakeService dev(&clock);
        dev.seedDev(FakeDubbingAudio::defaultDataFolder());
        QVERIFY(dev.start());
        QNetworkRequest listRequest(dev.url(QStringLiteral("/api/v1/templates?category_id=tc1&page_size=5")));
        QNetworkReply *list = nam->get(listRequest);
        list->setParent(nam.get());
        // Without a token the template list is still served.
        QVERIFY(QTest::qWaitFor([list] { return list->isFinished(); }, 20000));
        const QJsonArray templates = QJsonDocument::fromJson(list->readAll()).object().value(QStringLiteral("data")).toArray();
        QCOMPARE(templates.size(), 5);
        QString marks;
        for (const QJsonValue &t : templates)
            marks += t.toObject().value(QStringLiteral("param")).toObject().value(QStringLiteral("text")).toString();
        QVERIFY(marks.contains(QLatin1String("<break ")) && marks.contains(QLatin1String("<phoneme ")));

        const QJsonObject param = templates.first().toObject().value(QStringLiteral("param")).toObject();
        const QString musicUrl = param.value(QStringLiteral("bgm_url")).toString();
        // The template's music is looked up by its file name without the extension; its known
        // duration is what the audio must match.
        const standin::MusicLibrary::Track *track = standin::MusicLibrary::track(QUrl(musicUrl).fileName().section('.', 0, 0));
        QVERIFY(track);
        QVERIFY(param.value(QStringLiteral("voice_loop_mode")).toBool());
        QCOMPARE(param.value(QStringLiteral("bgm_start_time")).toInt(), 0);
        const QUrl audioUrl(param.value(QStringLiteral("audio_url")).toString());
        QCOMPARE(audioUrl.host(), dev.baseUrl().host());
        QCOMPARE(audioUrl.port(), int(dev.port()));

        QNetworkReply *file = nam->get(QNetworkRequest(audioUrl));
        file->setParent(nam.get());
        // This wait allows 60 s for the template's audio rather than send's 20 s.
        QVERIFY(QTest::qWaitFor([file] { return file->isFinished(); }, 60000));
        QCOMPARE(file->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(file->rawHeader("Content-Type"), QByteArray("audio/mpeg"));
        const QByteArray bytes = file->readAll();
        QCOMPARE(file->rawHeader("Content-Length").toLongLong(), qint64(bytes.size()));
        const std::optional<standin::Pcm> decoded = standin::decodeMp3(bytes);
        QVERIFY(decoded);
        // The looped voice lasts the music, so the decoded audio runs the track's length to within
        // 100 ms.
        QVERIFY2(std::abs(standin::durationMsOf(qsizetype(decoded->size())) - track->durationMs) <= 100,
                 qPrintable(QString::number(standin::durationMsOf(qsizetype(decoded->size())))));
        // The voice is in it: the start (music only, under the delay) is quieter than the first words.
        const double words = windowRms(*decoded, standin::samplesOfMs(600), standin::samplesOfMs(1000));
        const double music = windowRms(*decoded, 0, standin::samplesOfMs(400));
        QVERIFY2(words > 2 * music, qPrintable(QStringLiteral("%1 against %2").arg(words).arg(music)));
    }

    // Each row is a fault script posted before the preview: odd piece sizes, no duration header, a
    // header of unreadable text, a header 5000 ms too long, or a connection cut after 500 ms.
    void previewScriptsShapeTheWire_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QByteArray>("header");  // expected X-Duration-Ms, "-" for none
        QTest::addColumn<int>("bodyMs");         // audio that arrives; -1: all
        QTest::newRow("odd pieces") << QJsonObject{{"piece_bytes", 4801}} << QByteArray("exact") << -1;
        QTest::newRow("no header") << QJsonObject{{"duration_header", "missing"}} << QByteArray("-") << -1;
        QTest::newRow("header abc") << QJsonObject{{"duration_header", "abc"}} << QByteArray("abc") << -1;
        QTest::newRow("header longer") << QJsonObject{{"duration_header", "longer"}} << QByteArray("+5000") << -1;
        QTest::newRow("cut mid-stream") << QJsonObject{{"cut_after_ms", 500}} << QByteArray("exact") << 500;
    }
    void previewScriptsShapeTheWire()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QByteArray, header);
        QFETCH(int, bodyMs);
        const QString ttsId = synthesise(QStringLiteral("<speak>你好，世界。</speak>"));
        // The script is set through the service's fake control route and must be accepted before
        // the preview goes out.
        QCOMPARE(send("POST", QStringLiteral("/__fake/dubbing"), script).status, 200);
        const Answer preview =
            send("POST", standinMixPath, {{"tts_id", ttsId}, {"bgm_id", QJsonValue::Null}, {"params", mixParams()}});
        // The exact duration comes from the service's own job table, not from the answer under
        // test.
        const int exactMs = content.jobs->tts.value(ttsId).durationMs;
        if (header == "exact")
            QCOMPARE(preview.header("X-Duration-Ms").toInt(), exactMs);
        else if (header == "-")
            QVERIFY(!preview.reply->hasRawHeader("X-Duration-Ms"));
        else if (header.startsWith('+'))
            QCOMPARE(preview.header("X-Duration-Ms").toInt(), exactMs + header.mid(1).toInt());
        else
            QCOMPARE(preview.header("X-Duration-Ms"), header);
        // Whole answers carry exactly the synthesis length at 48 bytes per millisecond; a cut one
        // carries at most 500 ms of audio and less than the whole.
        if (bodyMs < 0)
            QCOMPARE(int(preview.body.size() / 48), exactMs);
        else // a cut connection: at most what went out before it
            QVERIFY(preview.body.size() <= qsizetype(bodyMs) * 48 && preview.body.size() < qsizetype(exactMs) * 48);
    }
};

QTEST_GUILESS_MAIN(TestStandinService)
#include "test_standin_service.moc"
