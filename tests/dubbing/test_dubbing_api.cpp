/*
 * Tests the dubbing API client's three event-stream jobs (synthesis, music analysis, export) and
 * its raw mix-preview stream against the dubbing routes on the fixture's manual clock. Each test
 * builds a DubbingApiFixture, which signs in and records every progress callback as "percent
 * message". Event-stream rows enqueue scripted pieces and compare an outcome string and the
 * progress seen; timing tests advance the clock to release held pieces or reach timeouts.
 * LogCapture takes the app log's lines for tests that check what was logged.
 */
#include "../core/api_test_fixture.h"

#include "features/dubbing/services/dubbing_api_service.h"
#include "support/fake_dubbing_routes.h"
#include "utils/logger.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono_literals;

namespace {
QByteArray sseEvent(const QByteArray &name, const QJsonObject &data)
{
    return fakedubbing::event(name, data);
}

const QString ttsPath = QStringLiteral("/api/v1/dubbing/tts");
const QString bgmPath = QStringLiteral("/api/v1/dubbing/bgm");
const QString exportPath = QStringLiteral("/api/v1/dubbing/export");
const QString mixPath = QStringLiteral("/api/v1/dubbing/mix-preview");

QByteArray doneLine(const QString &ttsId)
{
    return sseEvent("done", fakedubbing::ttsDone(ttsId, 1200));
}

// The first piece goes out at once and each later one delayMs after the one before it, e.g. three
// texts with 100 give delays 0, 100, 100.
QList<FakeReply::Piece> pieces(const QList<QByteArray> &texts, int delayMs = 0)
{
    QList<FakeReply::Piece> out;
    for (const QByteArray &text : texts)
        out.append({text, out.isEmpty() ? 0 : delayMs});
    return out;
}

// Collects error lines of the logger while alive.
struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        appLog().setSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { appLog().setSink(nullptr); }
    bool contains(const QString &text) const
    {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(text); });
    }
};

struct DubbingApiFixture : ApiFixture {
    // The routes are added to the base's service with the base's clock, so held pieces wait on
    // that clock.
    FakeDubbingContent content = addDubbingRoutes(service, &clock);
    DubbingApiService dubbing{api()};
    QStringList progress; // "percent message"

    DubbingApiFixture() { signIn(); }

    // Each callback adds one entry, e.g. 10 and 开始 give "10 开始"; an empty message leaves a
    // trailing space, as in "7 ".
    DubbingApiService::ProgressCallback recorder()
    {
        return [this](int percent, const QString &message) {
            progress.append(QString::number(percent) + QLatin1Char(' ') + message);
        };
    }

    // A fixed SSML text with speaker 3 at 24000 Hz; the optional token lets a test cancel.
    QCoro::Task<ApiResult<TtsResponse>> synthesize(std::optional<CancelToken> token = {})
    {
        return dubbing.synthesizeTts(QStringLiteral("<speak>你好</speak>"), 3, 24000, token, recorder());
    }
};

// Gives "ok <ttsId>" on success, else the error type's name and its message, or "-" when it has
// none.
QString outcome(const ApiResult<TtsResponse> &result)
{
    if (result.isOk())
        return QStringLiteral("ok ") + result.value().ttsId;
    return ApiErrorTypes::type(result.error().type()) + QLatin1Char(' ') + result.error().message().value_or("-");
}
} // namespace

class TestDubbingApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is the stream's pieces, the outcome and the progress seen. Only lower-case names
    // count, a data line is read only once it ends, the first done that parses settles the job and
    // nothing after it is read, and a stream that ends without a result fails with synthesis's own
    // text.
    void eventStream_data()
    {
        QTest::addColumn<QList<QByteArray>>("stream");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("progress");

        const QByteArray p10 = sseEvent("progress", {{"percent", 10}, {"message", "开始"}});
        const QByteArray p50 = sseEvent("progress", {{"percent", 50}, {"message", "合成中"}});
        const QByteArray done = doneLine("t1");

        QTest::newRow("progress then done") << QList<QByteArray>{p10, p50, done} << "ok t1"
                                            << QStringList{"10 开始", "50 合成中"};
        // The done event is cut 30 bytes in, so its JSON spans two pieces and is read only once
        // the second arrives.
        QTest::newRow("done split inside its json")
            << QList<QByteArray>{p10 + done.left(30), done.mid(30)} << "ok t1" << QStringList{"10 开始"};
        QTest::newRow("cr lf line ends")
            << QList<QByteArray>{QByteArray(p10).replace("\n", "\r\n") + QByteArray(done).replace("\n", "\r\n")}
            << "ok t1" << QStringList{"10 开始"};
        // Two data lines under one done: the first settles the call, so "second" is never used.
        QTest::newRow("two done data lines: the first settles")
            << QList<QByteArray>{"event: done\ndata: "
                                 + QJsonDocument(fakedubbing::ttsDone("first")).toJson(QJsonDocument::Compact)
                                 + "\ndata: "
                                 + QJsonDocument(fakedubbing::ttsDone("second")).toJson(QJsonDocument::Compact) + "\n"}
            << "ok first" << QStringList{};
        QTest::newRow("data before event, then the end")
            << QList<QByteArray>{"data: {\"percent\": 5}\n\n"} << "internal_server_error TTS 合成失败" << QStringList{};
        QTest::newRow("capitalised name reports nothing")
            << QList<QByteArray>{QByteArray(p10).replace("progress", "Progress"), done} << "ok t1" << QStringList{};
        QTest::newRow("array and non-json data are skipped")
            << QList<QByteArray>{"event: progress\ndata: [1, 2]\ndata: nope\n\n", p50, done} << "ok t1"
            << QStringList{"50 合成中"};
        // A missing percent reads as 0 and a missing message as empty.
        QTest::newRow("progress without percent or message")
            << QList<QByteArray>{sseEvent("progress", {{"message", "m"}}), sseEvent("progress", {{"percent", 7}}), done}
            << "ok t1" << QStringList{"0 m", "7 "};
        // A string percent or a numeric message drops the whole event; 42.9 is truncated to 42.
        QTest::newRow("progress of the wrong kinds is passed over")
            << QList<QByteArray>{sseEvent("progress", {{"percent", "7"}}), sseEvent("progress", {{"percent", 8}, {"message", 1}}),
                                 sseEvent("progress", {{"percent", 42.9}}), done}
            << "ok t1" << QStringList{"42 "};
        // 3e9 and -1e19 lie outside an int, so both events are dropped rather than wrapped; 100
        // passes.
        QTest::newRow("progress with a percent past an int is passed over")
            << QList<QByteArray>{sseEvent("progress", {{"percent", 3e9}}), sseEvent("progress", {{"percent", -1e19}}),
                                 sseEvent("progress", {{"percent", 100}}), done}
            << "ok t1" << QStringList{"100 "};
        // A known type keeps its kind; an unknown or missing type becomes internal_server_error
        // with the event's message.
        QTest::newRow("error event with a known type")
            << QList<QByteArray>{p10, sseEvent("error", {{"type", "quota_exceeded"}, {"message", "配额不足"}})}
            << "quota_exceeded 配额不足" << QStringList{"10 开始"};
        QTest::newRow("error event with an unknown type")
            << QList<QByteArray>{sseEvent("error", {{"type", "gpu_on_fire"}, {"message", "稍后再试"}})}
            << "internal_server_error 稍后再试" << QStringList{};
        QTest::newRow("error event without type")
            << QList<QByteArray>{sseEvent("error", {{"message", "合成引擎异常"}})} << "internal_server_error 合成引擎异常"
            << QStringList{};
        // Only a top-level type is read, so the nested one gives neither a type nor a message.
        QTest::newRow("error event nested the usual way is not read as a type")
            << QList<QByteArray>{sseEvent("error", {{"error", QJsonObject{{"type", "quota_exceeded"}}}})}
            << "internal_server_error -" << QStringList{};
        // Both events come in one piece, yet the error settles the call first and the done after
        // it is not used.
        QTest::newRow("error then done in one piece: the failure stands")
            << QList<QByteArray>{sseEvent("error", {{"type", "quota_exceeded"}}) + done} << "quota_exceeded -"
            << QStringList{};
        // With its last two bytes dropped the done line never ends, so it is not read and the
        // stream ends without a result.
        QTest::newRow("last done line without its line feed is lost")
            << QList<QByteArray>{p10, done.left(done.size() - 2)} << "internal_server_error TTS 合成失败"
            << QStringList{"10 开始"};
        QTest::newRow("stream ends without a result")
            << QList<QByteArray>{p10, p50} << "internal_server_error TTS 合成失败" << QStringList{"10 开始", "50 合成中"};
        // A done whose fields cannot be read is skipped and reading goes on; if nothing readable
        // follows, the job fails.
        QTest::newRow("unreadable done does not end the job")
            << QList<QByteArray>{sseEvent("done", {{"tts_id", "x"}}), done} << "ok t1" << QStringList{};
        QTest::newRow("unreadable done and then the end")
            << QList<QByteArray>{sseEvent("done", {{"tts_id", 5}})} << "internal_server_error TTS 合成失败" << QStringList{};
        QTest::newRow("events after done are not read")
            << QList<QByteArray>{done + p50 + sseEvent("error", {{"type", "quota_exceeded"}})} << "ok t1" << QStringList{};
        // Bytes that are not UTF-8 fail the whole stream even though a good done follows; a
        // character cut short at the stream's end fails it the same way.
        QTest::newRow("invalid utf-8 fails the stream")
            << QList<QByteArray>{"event: progress\ndata: {\"message\": \"\xC3\x28\"}\n", done}
            << "internal_server_error the event stream is not UTF-8" << QStringList{};
        QTest::newRow("character cut at the very end")
            << QList<QByteArray>{p10, "\xE5\x90"} << "internal_server_error the event stream is not UTF-8"
            << QStringList{"10 开始"};
    }
    void eventStream()
    {
        QFETCH(QList<QByteArray>, stream);
        QFETCH(QString, result);
        QFETCH(QStringList, progress);
        DubbingApiFixture f;
        f.service.enqueue("POST", ttsPath, FakeReply::events(pieces(stream)));
        QCOMPARE(outcome(awaitTask(f.synthesize())), result);
        QCOMPARE(f.progress, progress);
    }

    // The default route answers tts-1 with three progress events; the request asks for an event
    // stream and sends text, speaker and rate as compact JSON in that order.
    void synthesisRequestAndResult()
    {
        DubbingApiFixture f;
        const auto result = awaitTask(f.synthesize());
        QVERIFY(result.isOk());
        const FakeRequest r = f.service.requests("POST", ttsPath).value(0);
        QCOMPARE(r.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(r.body, QByteArray(R"({"text":"<speak>你好</speak>","speaker_id":3,"sample_rate":24000})"));
        const TtsResponse &tts = result.value();
        QCOMPARE(tts.ttsId, QStringLiteral("tts-1"));
        QVERIFY(!tts.peaks.isEmpty());
        QCOMPARE(tts.peaksPerSecond, 10);
        QCOMPARE(f.progress, (QStringList{"0 开始合成", "50 合成中", "100 合成完成"}));
    }

    // Each job has its own failure text for a stream that ends without a result, and its own tag
    // in the log.
    void failureTextsAndTagsOfTheThreeJobs_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("tag");
        QTest::newRow("synthesis") << "tts" << "TTS 合成失败" << "[TTS]";
        QTest::newRow("music analysis") << "bgm" << "BGM 解析失败" << "[BGM]";
        QTest::newRow("export") << "export" << "导出失败" << "[EXPORT]";
    }
    void failureTextsAndTagsOfTheThreeJobs()
    {
        QFETCH(QString, job);
        QFETCH(QString, failure);
        QFETCH(QString, tag);
        DubbingApiFixture f;
        const QString path = QStringLiteral("/api/v1/dubbing/") + job;
        // An ended stream gives the job's own text; an error event is logged under the job's tag.
        f.service.enqueue("POST", path, FakeReply::events(pieces({"event: progress\n"})));
        f.service.enqueue("POST", path, FakeReply::events(pieces({sseEvent("error", {{"message", "坏了"}})})));
        LogCapture log;
        auto run = [&]() -> std::optional<ApiError> {
            if (job == "tts") {
                auto r = awaitTask(f.synthesize());
                return r.isErr() ? std::optional(r.error()) : std::nullopt;
            }
            if (job == "bgm") {
                auto r = awaitTask(f.dubbing.parseBgm("https://m/1.mp3", "一号", {}, f.recorder()));
                return r.isErr() ? std::optional(r.error()) : std::nullopt;
            }
            auto r = awaitTask(f.dubbing.exportDubbing("t", std::nullopt, MixParams{}, "标题", std::nullopt));
            return r.isErr() ? std::optional(r.error()) : std::nullopt;
        };
        const std::optional<ApiError> ended = run();
        QVERIFY(ended);
        QCOMPARE(ended->type(), ApiErrorType::internalServer);
        QCOMPARE(ended->text(), failure);
        const std::optional<ApiError> failed = run();
        QVERIFY(failed);
        QCOMPARE(failed->text(), QStringLiteral("坏了"));
        // The logged line carries the error event's JSON after the job's tag.
        QVERIFY(log.contains(tag + " error: {\"message\":\"坏了\"}"));
    }

    // A refused HTTP answer gives its type and message straight to the result, and no progress is
    // reported because no stream is read.
    void httpFailureFailsBeforeAnyEvent()
    {
        DubbingApiFixture f;
        f.service.failNext("POST", ttsPath, 422, "quota_exceeded", QStringLiteral("今日配额已用尽"));
        const auto result = awaitTask(f.synthesize());
        QCOMPARE(result.error().type(), ApiErrorType::quotaExceeded);
        QCOMPARE(result.error().text(), QStringLiteral("今日配额已用尽"));
        QVERIFY(f.progress.isEmpty());
    }

    // The expired token is renewed once and synthesis is posted again; only the repeat's three
    // progress events are reported.
    void expiredTokenIsRenewedAndTheStreamComesFromTheRepeat()
    {
        DubbingApiFixture f;
        f.service.expireAllAccessTokens();
        const auto result = awaitTask(f.synthesize());
        QCOMPARE(outcome(result), QStringLiteral("ok tts-1"));
        QCOMPARE(f.service.count("POST", "/api/v1/auth/refresh-token"), 1);
        QCOMPARE(f.service.count("POST", ttsPath), 2);
        QCOMPARE(f.progress.size(), 3); // the refused first answer reported nothing
    }

    void splitCharacterAcrossPiecesDecodesWhole()
    {
        DubbingApiFixture f;
        const QByteArray done = sseEvent("done", QJsonObject{{"tts_id", "合成-1"},
                                                          {"peaks", QJsonArray{1}},
                                                          {"peaks_per_second", 10},
                                                          {"duration_ms", 100},
                                                          {"expires_at", "2026-01-05T10:00:00Z"}});
        // The cut falls one byte into 合's three UTF-8 bytes, so the first piece ends
        // mid-character; the id must come out whole once the second piece arrives 100 ms later on
        // the clock.
        const qsizetype cut = done.indexOf("\xE5\x90\x88") + 1; // inside 合
        f.service.enqueue("POST", ttsPath,
                          FakeReply::events(pieces({sseEvent("progress", {{"percent", 1}}) + done.left(cut), done.mid(cut)},
                                                   100)));
        auto task = f.synthesize();
        QTRY_COMPARE(f.progress.size(), 1); // the first piece, with half of the character, is in
        f.clock.advance(100ms);
        QCOMPARE(outcome(awaitTask(task)), QStringLiteral("ok 合成-1"));
    }

    void readingStopsAtTheResult()
    {
        DubbingApiFixture f;
        // The rest would come only after ten minutes: the call must not wait for it.
        f.service.enqueue("POST", ttsPath,
                          FakeReply::events(pieces({doneLine("t1"), sseEvent("progress", {{"percent", 99}})}, 600000)));
        QCOMPARE(outcome(awaitTask(f.synthesize())), QStringLiteral("ok t1"));
        QVERIFY(f.progress.isEmpty());
    }

    // The done is held 5000 ms; cancelling after the first progress fails the call with
    // requestCancelled, and advancing past the hold delivers no more progress.
    void cancelWhileStreaming()
    {
        DubbingApiFixture f;
        f.service.enqueue("POST", ttsPath,
                          FakeReply::events(pieces({sseEvent("progress", {{"percent", 1}}), doneLine("t1")}, 5000)));
        CancelToken token;
        auto task = f.synthesize(token);
        QTRY_COMPARE(f.progress.size(), 1);
        token.cancel(QStringLiteral("user cancelled"));
        QCOMPARE(awaitTask(task).error().type(), ApiErrorType::requestCancelled);
        f.clock.advance(5000ms);
        QCOMPARE(f.progress.size(), 1);
    }

    // A token cancelled beforehand stops the call before any request is sent.
    void alreadyCancelledTokenSendsNothing()
    {
        DubbingApiFixture f;
        CancelToken token;
        token.cancel();
        QCOMPARE(awaitTask(f.synthesize(token)).error().type(), ApiErrorType::requestCancelled);
        QCOMPARE(f.service.count("POST", ttsPath), 0);
    }

    // The done is 40000 ms away. At 29 s without data the call still waits, at 30.1 s it fails
    // with connectionTimeout and logs a stream error under the synthesis tag, so the quiet limit
    // lies between the two.
    void quietStreamTimesOutAfterThirtySeconds()
    {
        DubbingApiFixture f;
        f.service.enqueue("POST", ttsPath,
                          FakeReply::events(pieces({sseEvent("progress", {{"percent", 1}}), doneLine("t1")}, 40000)));
        LogCapture log;
        auto task = f.synthesize();
        QTRY_COMPARE(f.progress.size(), 1);
        f.clock.advance(29000ms);
        QVERIFY(!task.isReady());
        f.clock.advance(1100ms);
        QCOMPARE(awaitTask(task).error().type(), ApiErrorType::connectionTimeout);
        QVERIFY(log.contains("[TTS] stream error: "));
    }

    // Export runs on tts-1 from a real synthesis; the body shows MixParams' defaults except speed
    // 1.1, and absent music, artist and draft go as nulls.
    void exportRequestAndProgress()
    {
        DubbingApiFixture f;
        const auto tts = awaitTask(f.synthesize());
        QVERIFY(tts.isOk());
        f.service.clearRequests();
        QList<ExportProgressEvent> steps;
        MixParams params;
        params.voiceSpeed = 1.1;
        const auto done = awaitTask(f.dubbing.exportDubbing(
            tts.value().ttsId, std::nullopt, params, QStringLiteral("开业"), std::nullopt,
            [&steps](const ExportProgressEvent &e) { steps.append(e); }));
        QVERIFY(done.isOk());
        QVERIFY(f.content.works->find(done.value().workId));
        const FakeRequest r = f.service.requests("POST", exportPath).value(0);
        QCOMPARE(r.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(r.body,
                 QByteArray(R"({"tts_id":"tts-1","bgm_id":null,"params":{"voice_delay_ms":0,"bgm_start_ms":0,)"
                            R"("voice_volume":1.0,"bgm_volume":1.0,"voice_loop_mode":true,"voice_gap_ms":3000,)"
                            R"("bgm_volume_down":true,"voice_speed":1.1},"title":"开业","artist":null,"draft_id":null})"));
        // The default route gives four steps: mixing first, saving last, no detail on the second
        // and 40960 of 102400 bytes on the third.
        QCOMPARE(steps.size(), 4);
        QCOMPARE(steps[0].step, ExportStep::mixing);
        QCOMPARE(steps[1].detail, std::nullopt);
        QCOMPARE(steps[2].detail, (std::optional<ExportProgressDetail>(ExportProgressDetail{40960, 102400})));
        QCOMPARE(steps[3].step, ExportStep::saving);
    }

    // An unknown step name drops its event and 42.9 is truncated to 42, leaving one step; given
    // music and draft ids are sent as strings.
    void exportSkipsProgressItCannotRead()
    {
        DubbingApiFixture f;
        f.service.enqueue("POST", exportPath,
                          FakeReply::events(pieces({sseEvent("progress", {{"step", "dancing"}, {"percent", 1}, {"message", ""}}),
                                                    sseEvent("progress", {{"step", "encoding"}, {"percent", 42.9}, {"message", "m"}}),
                                                    sseEvent("done", {{"work_id", "w9"}})})));
        QList<ExportProgressEvent> steps;
        const auto done = awaitTask(f.dubbing.exportDubbing("t", QStringLiteral("b"), MixParams{}, "x", QStringLiteral("d1"),
                                                            [&steps](const ExportProgressEvent &e) { steps.append(e); }));
        QCOMPARE(done.value().workId, QStringLiteral("w9"));
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps[0].percent, 42);
        const QJsonObject body = f.service.requests("POST", exportPath).value(0).json.toObject();
        QCOMPARE(body.value("bgm_id").toString(), QStringLiteral("b"));
        QCOMPARE(body.value("draft_id").toString(), QStringLiteral("d1"));
    }

    void expiredTracksFailExportAndPreview_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withMusic");
        QTest::addColumn<ApiErrorType>("kind");
        QTest::newRow("export, voice expired") << exportPath << false << ApiErrorType::ttsCacheExpired;
        QTest::newRow("export, music expired") << exportPath << true << ApiErrorType::bgmCacheExpired;
        QTest::newRow("preview, voice expired") << mixPath << false << ApiErrorType::ttsCacheExpired;
        QTest::newRow("preview, music expired") << mixPath << true << ApiErrorType::bgmCacheExpired;
    }
    // With music the unknown bgm id gives bgmCacheExpired; without it all jobs are expired and no
    // music is sent, so the voice gives ttsCacheExpired, alike for export and preview.
    void expiredTracksFailExportAndPreview()
    {
        QFETCH(QString, path);
        QFETCH(bool, withMusic);
        QFETCH(ApiErrorType, kind);
        DubbingApiFixture f;
        const QString ttsId = awaitTask(f.synthesize()).value().ttsId;
        std::optional<QString> bgmId = QStringLiteral("bgm-unknown");
        if (!withMusic) {
            f.content.jobs->expireAll();
            bgmId.reset();
        }
        ApiError error;
        if (path == exportPath)
            error = awaitTask(f.dubbing.exportDubbing(ttsId, bgmId, MixParams{}, "x", std::nullopt)).error();
        else
            error = awaitTask(f.dubbing.mixPreviewStream(ttsId, bgmId, MixParams{})).error();
        QCOMPARE(error.type(), kind);
    }

    // The header is read only as a plain non-negative decimal that fits an int, its name matched
    // in any case; anything else, or no header, gives 0.
    void durationHeader_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("missing") << QByteArray() << QByteArray() << 0;
        QTest::newRow("decimal") << QByteArray("X-Duration-Ms") << QByteArray("15230") << 15230;
        QTest::newRow("name in any case") << QByteArray("x-duration-ms") << QByteArray("15230") << 15230;
        QTest::newRow("not a number") << QByteArray("X-Duration-Ms") << QByteArray("abc") << 0;
        QTest::newRow("fraction") << QByteArray("X-Duration-Ms") << QByteArray("15230.5") << 0;
        QTest::newRow("hexadecimal") << QByteArray("X-Duration-Ms") << QByteArray("0x3b") << 0;
        QTest::newRow("trailing text") << QByteArray("X-Duration-Ms") << QByteArray("15230ms") << 0;
        QTest::newRow("negative") << QByteArray("X-Duration-Ms") << QByteArray("-40") << 0;
        QTest::newRow("beyond an int") << QByteArray("X-Duration-Ms") << QByteArray("99999999999") << 0;
        QTest::newRow("empty") << QByteArray("X-Duration-Ms") << QByteArray("") << 0;
    }
    void durationHeader()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(int, durationMs);
        DubbingApiFixture f;
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/octet-stream"}};
        if (!name.isEmpty())
            headers.append({name, value});
        f.service.enqueue("POST", mixPath, FakeReply::raw(200, QByteArray(480, '\0'), headers));
        const auto result = awaitTask(f.dubbing.mixPreviewStream("t", std::nullopt, MixParams{}));
        QCOMPARE(result.value().durationMs, durationMs);
    }

    // The announced duration is the voice delay plus the voice's own, here 300 plus tts-1's
    // duration on the route; the request is not an event stream and sends null music and all 8 mix
    // fields.
    void previewStreamsWhileItArrives()
    {
        DubbingApiFixture f;
        const QString ttsId = awaitTask(f.synthesize()).value().ttsId;
        f.content.jobs->pieceDelayMs = 200;
        f.content.jobs->previewPieces = 4;
        MixParams params;
        params.voiceDelayMs = 300;
        auto task = f.dubbing.mixPreviewStream(ttsId, std::nullopt, params);
        const auto result = awaitTask(task);
        QVERIFY(result.isOk());
        const int expectedMs = 300 + f.content.jobs->tts.value(ttsId).durationMs;
        QCOMPARE(result.value().durationMs, expectedMs);
        const FakeRequest r = f.service.requests("POST", mixPath).value(0);
        QVERIFY(r.header("accept") != "text/event-stream");
        QCOMPARE(r.json.toObject().value("bgm_id"), QJsonValue(QJsonValue::Null));
        QCOMPARE(r.json.toObject().value("params").toObject().size(), 8);

        MixPreviewStream *stream = result.value().stream.get();
        QByteArray audio;
        int pieces = 0;
        bool finished = false;
        connect(stream, &MixPreviewStream::chunkReceived, this, [&](const QByteArray &bytes) {
            audio += bytes;
            ++pieces;
        });
        connect(stream, &MixPreviewStream::finished, this, [&] { finished = true; });
        stream->listen(); // what came with the headers is handed out now
        QVERIFY(!finished);
        // Four pieces 200 ms apart: each step on the clock waits for a new piece or the end, and
        // the bytes put together must equal the route's audio for the expected duration.
        for (int i = 0; i < 3 && !finished; ++i) {
            const int before = pieces;
            f.clock.advance(200ms);
            QTRY_VERIFY(pieces > before || finished);
        }
        QTRY_VERIFY(finished);
        QCOMPARE(audio, fakedubbing::previewAudio(expectedMs));
        QCOMPARE(mixPreviewPcmFormat.durationMs(audio.size()), expectedMs);
        QVERIFY(pieces >= 2);
    }

    void previewCutMidStreamFailsTheListener()
    {
        DubbingApiFixture f;
        // The body is 48000 bytes but the connection is cut after 10000, so the listener gets
        // networkError and no more than the bytes before the cut.
        FakeReply reply = FakeReply::raw(200, QByteArray(48000, '\1'), {{"X-Duration-Ms", "1000"}});
        reply.cutAfter = 10000;
        f.service.enqueue("POST", mixPath, reply);
        const auto result = awaitTask(f.dubbing.mixPreviewStream("t", std::nullopt, MixParams{}));
        QVERIFY(result.isOk());
        std::optional<ApiError> failure;
        QByteArray audio;
        MixPreviewStream *stream = result.value().stream.get();
        connect(stream, &MixPreviewStream::chunkReceived, this, [&](const QByteArray &b) { audio += b; });
        connect(stream, &MixPreviewStream::failed, this, [&](const ApiError &e) { failure = e; });
        stream->listen();
        QTRY_VERIFY(failure);
        QCOMPARE(failure->type(), ApiErrorType::networkError);
        QVERIFY(audio.size() <= 10000);
    }

    void cancelledPreviewDeliversNothingMore()
    {
        DubbingApiFixture f;
        const QString ttsId = awaitTask(f.synthesize()).value().ttsId;
        // Pieces are held 1000 ms apart; cancelling after listen fails the stream with
        // requestCancelled, and ten more seconds on the clock bring no further piece.
        f.content.jobs->pieceDelayMs = 1000;
        CancelToken newer;
        const auto result = awaitTask(f.dubbing.mixPreviewStream(ttsId, std::nullopt, MixParams{}, newer));
        QVERIFY(result.isOk());
        MixPreviewStream *stream = result.value().stream.get();
        int pieces = 0;
        std::optional<ApiError> failure;
        connect(stream, &MixPreviewStream::chunkReceived, this, [&](const QByteArray &) { ++pieces; });
        connect(stream, &MixPreviewStream::failed, this, [&](const ApiError &e) { failure = e; });
        stream->listen();
        newer.cancel(QStringLiteral("new mix request"));
        QTRY_VERIFY(failure);
        QCOMPARE(failure->type(), ApiErrorType::requestCancelled);
        const int seen = pieces;
        f.clock.advance(10000ms);
        QCOMPARE(pieces, seen);
    }
};

QTEST_GUILESS_MAIN(TestDubbingApi)
#include "test_dubbing_api.moc"
