/*
 * Tests DubbingNotifier::exportDubbing against the fake service. The checks cover the sequence of
 * exporting states, the exact request body, a single profile refresh, the retries after the
 * service has lost the cached voice or music, how each failure ends, and how a second export or a
 * reset interacts with one already running. The helpers put the editor into an exportable state
 * and read back an error state.
 */
#include "dubbing_fixture.h"

#include "features/profile/providers/profile_notifier.h"

using namespace std::chrono_literals;

namespace {
// The editor ready to export: a held synthesis, optionally a held music, inside draft "w5".
void readyToExport(DubbingFixture &f, bool withMusic)
{
    // Starts editing in draft "w5" with a held synthesis, so the export request carries a draft id
    // and a TTS id.
    DubbingNotifier &n = f.dubbing();
    n.initEditing(DubbingFixture::speaker(3), QStringLiteral("欢迎光临"), 1.0, QStringLiteral("w5"));
    n.setTtsResult(f.heldTts());
    if (withMusic)
        n.setBgmResult(f.heldBgm());
}

// Returns null unless the notifier is in the error state.
const DubbingStateError *errorOf(const DubbingNotifier &n)
{
    return std::get_if<DubbingStateError>(&n.state());
}
} // namespace

class TestExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One export goes through mixing, encoding, uploading and saving, sends the exact request body
    // and causes one extra profile read.
    void exportReportsTheStepsAndRefreshesTheProfileOnce()
    {
        DubbingFixture f;
        ProfileNotifier &profile = f.container.read(profileProvider);
        // The profile must finish its first load before the baseline count is taken, so that load
        // is not counted as the refresh.
        QVERIFY(spinUntil([&] { return profile.status() == ProfileNotifier::Status::Loaded; }));
        const int profileReads = f.service.count("GET", DubbingFixture::profilePath);
        readyToExport(f, true);
        DubbingNotifier &n = f.dubbing();
        n.updateMixParams(MixParams{}.copyWith(300));
        StateLog log(n);

        // A successful export resolves with no ApiError and ends in exportCompleted.
        QCOMPARE(awaitTask(n.exportDubbing(QStringLiteral("开业大吉"))), std::nullopt);
        const auto *done = std::get_if<DubbingStateExportCompleted>(&n.state());
        QVERIFY(done);
        // The work id comes from the first item of the fake service's works list.
        QCOMPARE(done->workId, f.content.works->items.first().value("id").toString());

        // The progress runs 0, 10, 40, 70 and 95 before completion. Only the upload step carries a
        // detail, here 40960 of 102400.
        const QList<DubbingState> expected{
            DubbingStateExporting{ExportStep::mixing, 0, QStringLiteral("准备中..."), std::nullopt},
            DubbingStateExporting{ExportStep::mixing, 10, QStringLiteral("混音中"), std::nullopt},
            DubbingStateExporting{ExportStep::encoding, 40, QStringLiteral("编码中"), std::nullopt},
            DubbingStateExporting{ExportStep::uploading, 70, QStringLiteral("上传中"), ExportProgressDetail{40960, 102400}},
            DubbingStateExporting{ExportStep::saving, 95, QStringLiteral("保存中"), std::nullopt},
            DubbingStateExportCompleted{done->workId}};
        QCOMPARE(log.states, expected);

        // The raw body fixes both the key order and the values. The voice delay is the 300 set
        // above, every other mix parameter keeps its default, artist is null and the draft id is
        // "w5".
        const QByteArray body = f.lastRawBody("POST", DubbingFixture::exportPath);
        QCOMPARE(body, QByteArray("{\"tts_id\":\"tts-a\",\"bgm_id\":\"bgm-a\",\"params\":{\"voice_delay_ms\":300,"
                                  "\"bgm_start_ms\":0,\"voice_volume\":1.0,\"bgm_volume\":1.0,\"voice_loop_mode\":true,"
                                  "\"voice_gap_ms\":3000,\"bgm_volume_down\":true,\"voice_speed\":1.0},"
                                  "\"title\":\"开业大吉\",\"artist\":null,\"draft_id\":\"w5\"}"));

        // First wait until the profile has been read again, then check that it was read exactly
        // once more.
        QVERIFY(spinUntil([&] { return f.service.count("GET", DubbingFixture::profilePath) > profileReads; }));
        QCOMPARE(f.service.count("GET", DubbingFixture::profilePath), profileReads + 1);
    }

    // Without music or a draft, the body still has all six keys, with JSON nulls where a value is
    // absent.
    void exportWithoutMusicOrDraftSendsNulls()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        n.setTtsResult(f.heldTts());
        awaitTask(n.exportDubbing(QStringLiteral("t")));
        const QJsonObject body = f.lastBody("POST", DubbingFixture::exportPath);
        // Six keys: the TTS and BGM ids, params, title, artist and draft id.
        QCOMPARE(body.size(), 6);
        QVERIFY(body.value("bgm_id").isNull() && body.value("artist").isNull() && body.value("draft_id").isNull());
    }

    // Without a synthesis the export is refused before any request is sent, and it is refused the
    // same way from the error state.
    void exportNeedsASynthesis()
    {
        DubbingFixture f;
        DubbingNotifier &n = f.dubbing();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        const DubbingStateEditing editing = *n.editing();
        awaitTask(n.exportDubbing(QStringLiteral("t")));
        // Again from the error case: the same refusal with the same editing state.
        awaitTask(n.exportDubbing(QStringLiteral("t")));
        QCOMPARE(n.state(), DubbingState(DubbingStateError{QStringLiteral("请先合成语音"), editing, std::nullopt}));
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), 0);
    }

    // How each failure ends, and what it costs in requests.
    void failuresAndRecoveries_data()
    {
        // Each row sets which failure the export endpoint returns and how many times in a row,
        // then gives the expected ending, the request counts per endpoint, the exporting messages
        // in order and the ids sent with the last export.
        QTest::addColumn<bool>("withMusic");
        QTest::addColumn<QString>("failType");
        QTest::addColumn<int>("failTimes");
        QTest::addColumn<QString>("endType"); // empty: completed
        QTest::addColumn<QString>("endMessage");
        QTest::addColumn<int>("exports");
        QTest::addColumn<int>("syntheses");
        QTest::addColumn<int>("analyses");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("lastTtsId"); // sent with the last export
        QTest::addColumn<QString>("lastBgmId"); // "" for null
        const QString first = QStringLiteral("准备中...");
        const QString again = QStringLiteral("重新准备中...");
        const QStringList steps{"混音中", "编码中", "上传中", "保存中"};

        // The voice expires on every export. The export is retried after each of two new
        // syntheses, and the third expiry ends in an error. Each retry restarts with "重新准备中...".
        QTest::newRow("voice expired every time: three requests, two syntheses")
            << false << "tts_cache_expired" << 3 << "tts_cache_expired" << "TTS 缓存已过期" << 3 << 2 << 0
            << QStringList{first, again, again} << "tts-2" << "";
        // A single voice expiry costs one new synthesis. The retry sends "tts-1" and completes.
        QTest::newRow("voice expired once") << false << "tts_cache_expired" << 1 << "" << "" << 2 << 1 << 0
                                            << QStringList{first, again} + steps << "tts-1" << "";
        // A single music expiry costs one new analysis. The retry keeps "tts-a", sends "bgm-1" and
        // completes.
        QTest::newRow("music expired once, with music") << true << "bgm_cache_expired" << 1 << "" << "" << 2 << 0 << 1
                                                        << QStringList{first, again} + steps << "tts-a" << "bgm-1";
        // A music expiry without any music held has nothing to analyse again, so it ends the
        // export at once.
        QTest::newRow("music expired without music: no analysis")
            << false << "bgm_cache_expired" << 1 << "bgm_cache_expired" << "BGM 缓存已过期" << 1 << 0 << 0
            << QStringList{first} << "tts-a" << "";
        // A quota failure is not retried: one export request, then the error.
        QTest::newRow("quota") << false << "quota_exceeded" << 1 << "quota_exceeded" << "配额已用尽" << 1 << 0 << 0
                               << QStringList{first} << "tts-a" << "";
    }
    void failuresAndRecoveries()
    {
        QFETCH(bool, withMusic);
        QFETCH(QString, failType);
        QFETCH(int, failTimes);
        QFETCH(QString, endType);
        QFETCH(QString, endMessage);
        QFETCH(int, exports);
        QFETCH(int, syntheses);
        QFETCH(int, analyses);
        QFETCH(QStringList, messages);
        QFETCH(QString, lastTtsId);
        QFETCH(QString, lastBgmId);
        DubbingFixture f;
        readyToExport(f, withMusic);
        DubbingNotifier &n = f.dubbing();
        const DubbingStateEditing before = *n.editing();
        // The HTTP status comes from the error type, and the failure repeats for failTimes
        // consecutive export requests.
        f.service.failNext("POST", DubbingFixture::exportPath, fakehttp::statusOfErrorType(failType), failType, {}, {},
                           failTimes);
        StateLog log(n);

        QCOMPARE(awaitTask(n.exportDubbing(QStringLiteral("标题"))), std::nullopt);
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), exports);
        QCOMPARE(f.service.count("POST", DubbingFixture::ttsPath), syntheses);
        QCOMPARE(f.service.count("POST", DubbingFixture::bgmPath), analyses);
        QCOMPARE(log.exportingMessages(), messages);
        const QJsonObject last = f.lastBody("POST", DubbingFixture::exportPath);
        QCOMPARE(last.value("tts_id").toString(), lastTtsId);
        QCOMPARE(last.value("bgm_id").toString(), lastBgmId);
        // A new analysis resends the URL and name of the music that was held before the export.
        if (analyses)
            QCOMPARE(f.lastBody("POST", DubbingFixture::bgmPath),
                     (QJsonObject{{"bgm_url", before.bgmResult->bgmUrl}, {"bgm_name", before.bgmResult->bgmName}}));

        if (endType.isEmpty()) {
            QVERIFY(std::holds_alternative<DubbingStateExportCompleted>(n.state()));
            return;
        }
        const DubbingStateError *error = errorOf(n);
        QVERIFY(error);
        QCOMPARE(error->errorType, endType);
        QCOMPARE(error->message, endMessage);
        // The editing state of the last attempt, to return to.
        if (syntheses)
            QCOMPARE(error->previousState.ttsResult->ttsId, lastTtsId);
        else
            QCOMPARE(error->previousState, before);
    }

    // A stream with one progress event and no result ends in the "导出失败" error of type
    // internal_server_error.
    void aStreamWithoutResultFailsTheExport()
    {
        DubbingFixture f;
        readyToExport(f, false);
        f.service.enqueue("POST", DubbingFixture::exportPath,
                          FakeReply::events({{fakedubbing::event("progress", {{"step", "mixing"}, {"percent", 42.9},
                                                                              {"message", "混音中"}}),
                                              0}}));
        awaitTask(f.dubbing().exportDubbing(QStringLiteral("t")));
        const DubbingStateError *error = errorOf(f.dubbing());
        QVERIFY(error);
        QCOMPARE(error->message, QStringLiteral("导出失败"));
        QCOMPARE(error->errorType, QStringLiteral("internal_server_error"));
    }

    // An authentication failure while synthesising the lost voice again ends the export. Unlike
    // the other failures, it resolves with the ApiError itself and leaves the editor in editing,
    // not processing, after one export request.
    void aSignInFailureDuringARecoveryEndsTheExport()
    {
        DubbingFixture f;
        readyToExport(f, false);
        f.service.failNext("POST", DubbingFixture::exportPath, 404, "tts_cache_expired");
        f.service.failNext("POST", DubbingFixture::ttsPath, 401, "authentication_error");
        const std::optional<ApiError> error = awaitTask(f.dubbing().exportDubbing(QStringLiteral("t")));
        QVERIFY(error);
        QCOMPARE(error->type(), ApiErrorType::authentication);
        QVERIFY(f.dubbing().editing());
        QVERIFY(!f.dubbing().editing()->isProcessing);
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), 1);
    }

    // A second export while one runs resolves at once with no error and sends nothing, and the
    // first export still completes.
    void aSecondExportWhileOneRunsDoesNothing()
    {
        DubbingFixture f;
        readyToExport(f, false);
        DubbingNotifier &n = f.dubbing();
        QCoro::Task<std::optional<ApiError>> first = n.exportDubbing(QStringLiteral("a"));
        QCOMPARE(awaitTask(n.exportDubbing(QStringLiteral("b"))), std::nullopt);
        awaitTask(first);
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), 1);
        QVERIFY(std::holds_alternative<DubbingStateExportCompleted>(n.state()));
    }

    // The next editor (a reset, then its editing) wins over an export still running, also while
    // that export redoes a voice the service lost: the voice never lands in the next editor.
    void aResetDuringTheExportWins_data()
    {
        QTest::addColumn<bool>("redoing");
        QTest::newRow("the export request") << false;
        QTest::newRow("the voice it redoes") << true;
    }
    // Resets the editor and starts a new one while the first export is still running. Whatever
    // that export does afterwards must leave the new editing state exactly as it was.
    void aResetDuringTheExportWins()
    {
        QFETCH(bool, redoing);
        DubbingFixture f;
        readyToExport(f, false);
        DubbingNotifier &n = f.dubbing();
        if (redoing) {
            f.service.failNext("POST", DubbingFixture::exportPath, 404, "tts_cache_expired");
            // The new synthesis is held back for 1000 ms of fake clock, so the reset falls while
            // it is outstanding.
            f.service.delay(DubbingFixture::ttsPath, 1000);
        }
        QCoro::Task<std::optional<ApiError>> running = n.exportDubbing(QStringLiteral("a"));
        if (redoing)
            QVERIFY(spinUntil([&] { return f.service.count("POST", DubbingFixture::ttsPath) == 1; }));
        n.reset();
        n.initEditing(DubbingFixture::speaker(4), QStringLiteral("下一个"));
        const DubbingState next = n.state();
        // Advancing the fake clock by one second releases the delayed reply.
        f.clock.advance(1s);
        awaitTask(running);
        // The comparison waits until no request is outstanding and queued events have run, so any
        // late reply has already been handled.
        QVERIFY(spinUntil([&] { return !f.requestOut(); }));
        QCoreApplication::processEvents();
        QCOMPARE(n.state(), next);
        // A single export request shows that the voice that was redone was not followed by another
        // export.
        QCOMPARE(f.service.count("POST", DubbingFixture::exportPath), 1);
    }
};

QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
