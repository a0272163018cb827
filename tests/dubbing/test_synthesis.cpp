/*
 * Drives the dubbing editor's two server jobs, speech synthesis through the TTS service and music
 * analysis through the BGM service, against the fake HTTP service of DubbingFixture. StateLog
 * records the notifier's states during a job, and progressOf turns the editing states into
 * "processing progress message" lines so progress steps compare as strings. The tests check what
 * is sent, what is stored in the editing state, which failures are toasted and which go back to
 * the caller. They also check that a cancelled job or a reset leaves the editor untouched. Jobs
 * are awaited with awaitTask, or polled with spinUntil while the fake clock advances.
 */
#include "dubbing_fixture.h"

#include "features/dubbing/services/bgm_service.h"
#include "features/dubbing/services/tts_service.h"
#include "utils/ssml_converter.h"

using namespace std::chrono_literals;

namespace {
// "processing progress message" of each editing state passed through.
QStringList progressOf(const StateLog &log)
{
    // Non-editing states are skipped; isProcessing prints as 1 or 0, so a finished job reads "0
    // 100 " with an empty message.
    QStringList out;
    for (const DubbingState &s : log.states) {
        if (const auto *e = std::get_if<DubbingStateEditing>(&s))
            out.append(QStringLiteral("%1 %2 %3").arg(e->isProcessing).arg(e->progress).arg(e->progressMessage));
    }
    return out;
}
// Whether a job yielded a result (a cancelled one must not).
template<typename T>
QCoro::Task<bool> jobYielded(QCoro::Task<JobOutcome<T>> job)
{
    // Awaits the job to its end; true only for a success carrying a value, so both a failure and a
    // success without a result give false.
    const JobOutcome<T> outcome = co_await std::move(job);
    co_return outcome.isOk() && outcome.value().has_value();
}
} // namespace

class TestSynthesis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void synthesisSendsTheSsmlAndStoresTheResult()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        const QString text = QStringLiteral("你好[0.5秒]世界");
        n.initEditing(DubbingFixture::speaker(3, 48000), text);
        StateLog log(n);

        const JobOutcome<Synthesis> outcome = awaitTask(f.container.watch(ttsServiceProvider)->synthesize());
        QVERIFY(outcome.isOk() && outcome.value());
        QCOMPARE(n.editing()->ttsResult, outcome.value()->result);
        // madeFrom records what the audio was made from: the returned TTS id, the markup as typed
        // before conversion, speaker 3 and rate 48000.
        QCOMPARE(outcome.value()->madeFrom, (TtsSnapshot{outcome.value()->result.ttsId, text, 3, 48000}));

        const QJsonObject body = f.lastBody("POST", DubbingFixture::ttsPath);
        // The server receives SSML converted from the markup, never the markup itself, and the
        // request asks for an event stream.
        QCOMPARE(body, (QJsonObject{{"text", SSMLConverter::toSSML(text)}, {"speaker_id", 3}, {"sample_rate", 48000}}));
        QCOMPARE(f.service.requests("POST", DubbingFixture::ttsPath).value(0).header("accept"), "text/event-stream");
        // Processing starts at 0 with the job's own message, each streamed step then sets progress
        // and message, and the end clears processing and message but keeps 100.
        QCOMPARE(progressOf(log), (QStringList{"1 0 语音合成中...", "1 0 开始合成", "1 50 合成中", "1 100 合成完成", "0 100 "}));
        QVERIFY(f.toaster->texts.isEmpty());
    }

    void synthesisNeedsEditingTextAndSpeaker_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("sends");
        // Without editing state, text or speaker nothing is sent and no state is published; blank
        // text still counts and is sent as the SSML of "   ", an empty speak element.
        QTest::newRow("not editing") << "initial" << false;
        QTest::newRow("empty text") << "empty" << false;
        QTest::newRow("no speaker") << "no speaker" << false;
        QTest::newRow("blanks are not empty") << "blanks" << true;
    }
    void synthesisNeedsEditingTextAndSpeaker()
    {
        QFETCH(QString, setup);
        QFETCH(bool, sends);
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        if (setup == "empty")
            n.initEditing(DubbingFixture::speaker(3), QString());
        else if (setup == "no speaker")
            n.initEditing(std::nullopt, QStringLiteral("你好"));
        else if (setup == "blanks")
            n.initEditing(DubbingFixture::speaker(3), QStringLiteral("   "));
        StateLog log(n);
        const JobOutcome<Synthesis> outcome = awaitTask(f.container.watch(ttsServiceProvider)->synthesize());
        // Every case succeeds; only whether a result exists and a request went out differ.
        QVERIFY(outcome.isOk());
        QCOMPARE(outcome.value().has_value(), sends);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), sends ? 1 : 0);
        if (!sends)
            QVERIFY(log.states.isEmpty());
        else
            QCOMPARE(f.lastBody("POST", DubbingFixture::ttsPath).value("text").toString(), SSMLConverter::toSSML("   "));
    }

    void textThatMakesNoSsmlIsRefused()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        // "1 < 2" converts to SSML that is not well-formed, so the job stops before any request:
        // it shows processing, clears it at progress 0 and toasts for 3 s.
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("1 < 2"));
        StateLog log(n);
        const JobOutcome<Synthesis> outcome = awaitTask(f.container.watch(ttsServiceProvider)->synthesize());
        QVERIFY(outcome.isOk() && !outcome.value());
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), 0);
        QCOMPARE(progressOf(log), (QStringList{"1 0 语音合成中...", "0 0 "}));
        QCOMPARE(f.toaster->texts, QStringList{"文本包含特殊字符（如 < >），请修改后重试"});
        QCOMPARE(f.toaster->durations, QList<std::chrono::milliseconds>{3000ms});
    }

    void synthesisFailuresAreToasted_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message"); // empty: none sent
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("durationMs");
        // Thirty characters is the boundary: a message of up to 30 characters is toasted for 2 s,
        // a 31-character one for 5 s.
        const QString thirty = QString(30, QChar(u'错'));
        QTest::newRow("short message") << "internal_server_error" << "TTS 合成失败" << "TTS 合成失败" << 2000;
        QTest::newRow("30 characters") << "internal_server_error" << thirty << thirty << 2000;
        QTest::newRow("31 characters") << "internal_server_error" << thirty + "!" << thirty + "!" << 5000;
        // With no message from the server, the fixed text for the error type is shown instead.
        QTest::newRow("default text of the kind") << "network_error" << "" << "网络错误，请检查网络连接" << 2000;
        QTest::newRow("quota") << "quota_exceeded" << "配额不足" << "配额不足" << 2000;
    }
    void synthesisFailuresAreToasted()
    {
        QFETCH(QString, type);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(int, durationMs);
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        // failNext makes only the next matching request fail, with the HTTP status fakehttp maps
        // to this error type.
        f.service.failNext("POST", DubbingFixture::ttsPath, fakehttp::statusOfErrorType(type), type,
                           message.isEmpty() ? std::nullopt : std::optional<QString>(message));
        const JobOutcome<Synthesis> outcome = awaitTask(f.container.watch(ttsServiceProvider)->synthesize());
        // A toasted failure is not an error for the caller: the outcome is Ok with no result, and
        // the editor leaves processing with an empty message.
        QVERIFY(outcome.isOk() && !outcome.value());
        QCOMPARE(f.toaster->texts, QStringList{shown});
        QCOMPARE(f.toaster->durations, QList<std::chrono::milliseconds>{std::chrono::milliseconds(durationMs)});
        QVERIFY(!n.editing()->isProcessing);
        QCOMPARE(n.editing()->progressMessage, QString());
    }

    void signInFailuresGoBackToTheCaller_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("type");
        // Six rows: each sign-in error type for each of the two jobs.
        for (const char *job : {"tts", "bgm"}) {
            for (const char *type : {"authentication_error", "auth_refresh_token_expired", "auth_refresh_token_invalid"})
                QTest::addRow("%s, %s", job, type) << job << type;
        }
    }
    void signInFailuresGoBackToTheCaller()
    {
        QFETCH(QString, job);
        QFETCH(QString, type);
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        // These answer 401 and are returned to the caller as errors with their type kept, not
        // toasted; processing is still cleared.
        f.service.failNext("POST", job == "tts" ? DubbingFixture::ttsPath : DubbingFixture::bgmPath, 401, type);
        std::optional<ApiError> error;
        if (job == "tts") {
            const JobOutcome<Synthesis> outcome = awaitTask(f.container.watch(ttsServiceProvider)->synthesize());
            if (outcome.isErr())
                error = outcome.error();
        } else {
            const JobOutcome<BgmResult> outcome =
                awaitTask(f.container.watch(bgmServiceProvider)->parse(QStringLiteral("u"), QStringLiteral("n")));
            if (outcome.isErr())
                error = outcome.error();
        }
        QVERIFY(error);
        QCOMPARE(ApiErrorTypes::type(error->type()), type);
        QVERIFY(!n.editing()->isProcessing);
        QVERIFY(f.toaster->texts.isEmpty());
    }

    // A job whose caller cancelled it (a newer preview began) shows no processing from that moment,
    // says nothing, and what it still brings stores nothing: the next job owns the editor.
    void aCancelledJobLeavesTheEditorAlone_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("synthesis") << "tts";
        QTest::newRow("music analysis") << "bgm";
    }
    void aCancelledJobLeavesTheEditorAlone()
    {
        QFETCH(QString, job);
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        // Each streamed piece of the fake job waits 500 ms of fake time, so the job is still
        // running when the token is cancelled.
        f.content.jobs->pieceDelayMs = 500;
        const CancelToken token;
        const bool tts = job == QLatin1String("tts");
        const QString path = tts ? DubbingFixture::ttsPath : DubbingFixture::bgmPath;
        const QString url = QStringLiteral("u");
        const QString name = QStringLiteral("n");
        QCoro::Task<bool> running = tts ? jobYielded(f.container.watch(ttsServiceProvider)->synthesize(token))
                                        : jobYielded(f.container.watch(bgmServiceProvider)->parse(url, name, token));
        // Waits until the request has gone out, so the cancel hits a job in flight.
        QVERIFY(spinUntil([&] { return f.service.count("POST", path) == 1; }));
        QVERIFY(n.editing()->isProcessing);
        // Cancelling clears processing at once, without waiting for the job to end.
        token.cancel();
        QVERIFY(!n.editing()->isProcessing);
        n.setProcessing(true, QStringLiteral("下一个")); // the next job
        // This exact state must survive everything the cancelled job still delivers.
        const DubbingStateEditing next = *n.editing();
        // Eight steps of 500 ms give the delayed pieces 4 s of fake time to arrive and be handled.
        for (int i = 0; i < 8; ++i) {
            f.clock.advance(500ms);
            QCoreApplication::processEvents();
        }
        QVERIFY(spinUntil([&] { return running.isReady(); }));
        // The cancelled job yields no result even though the server finished.
        QCOMPARE(awaitTask(running), false);
        QCOMPARE(*n.editing(), next);
        QVERIFY(f.toaster->texts.isEmpty());
    }

    void analysisStoresTheMusicWithItsUrlAndName()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        n.setPendingBgm(QStringLiteral("https://cdn.example/b.mp3"), QStringLiteral("雨天"));
        StateLog log(n);
        const JobOutcome<BgmResult> outcome = awaitTask(f.container.watch(bgmServiceProvider)->parse(
            QStringLiteral("https://cdn.example/b.mp3"), QStringLiteral("雨天")));
        QVERIFY(outcome.isOk() && outcome.value());
        // The body carries exactly the URL and name given to parse, and the result echoes both
        // back before being stored as bgmResult.
        QCOMPARE(f.lastBody("POST", DubbingFixture::bgmPath),
                 (QJsonObject{{"bgm_url", "https://cdn.example/b.mp3"}, {"bgm_name", "雨天"}}));
        QCOMPARE(outcome.value()->bgmUrl, QStringLiteral("https://cdn.example/b.mp3"));
        QCOMPARE(outcome.value()->bgmName, QStringLiteral("雨天"));
        QCOMPARE(n.editing()->bgmResult, outcome.value());
        QCOMPARE(n.editing()->pendingBgmUrl, QStringLiteral("https://cdn.example/b.mp3")); // left for the caller
        // Progress goes 0, 10, 60, then 100 with processing cleared.
        QCOMPARE(progressOf(log), (QStringList{"1 0 解析音乐中...", "1 10 下载音乐", "1 60 分析波形", "0 100 "}));
    }

    void analysisFailsSilently()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        // Unlike synthesis, an analysis failure shows no toast; the outcome is Ok with no result.
        f.service.failNext("POST", DubbingFixture::bgmPath, 500, "internal_server_error", QStringLiteral("坏了"));
        const JobOutcome<BgmResult> outcome =
            awaitTask(f.container.watch(bgmServiceProvider)->parse(QStringLiteral("u"), QStringLiteral("n")));
        QVERIFY(outcome.isOk() && !outcome.value());
        QVERIFY(f.toaster->texts.isEmpty());
        QVERIFY(!n.editing()->isProcessing);

        n.reset(); // outside editing: nothing is sent
        const JobOutcome<BgmResult> idle =
            awaitTask(f.container.watch(bgmServiceProvider)->parse(QStringLiteral("u"), QStringLiteral("n")));
        QVERIFY(idle.isOk() && !idle.value());
        // The count stays 1, so the call after the reset sent nothing.
        QCOMPARE(f.service.count("POST", DubbingFixture::bgmPath), 1);
    }

    void aResultAfterAResetIsReturnedButNotStored()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        QCoro::Task<JobOutcome<Synthesis>> running = f.container.watch(ttsServiceProvider)->synthesize();
        // The reset comes before the task is awaited; the job still returns its result, but the
        // notifier, back in the initial state, does not store it.
        n.reset();
        const JobOutcome<Synthesis> outcome = awaitTask(running);
        QVERIFY(outcome.isOk() && outcome.value());
        QCOMPARE(n.state(), DubbingState(DubbingStateInitial{}));
    }
};

QTEST_GUILESS_MAIN(TestSynthesis)
#include "test_synthesis.moc"
