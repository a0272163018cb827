#include "player_fixture.h"

#include "features/dubbing/providers/dubbing_snapshots.h"
#include "features/dubbing/providers/playback_orchestrator.h"

using namespace std::chrono_literals;

namespace {
const QString orchestratorText = QStringLiteral("你好世界");

struct OrchestratorFixture : PlayerFixture {
    std::shared_ptr<PlaybackOrchestrator> orchestrator = container.watch(playbackOrchestratorProvider);
    WorkScopePtr editor = WorkScope::create(QStringLiteral("editor"));

    OrchestratorFixture()
    {
        dubbing().initEditing(DubbingFixture::speaker(3), orchestratorText);
        service.clearRequests();
    }
    int mixes() const { return service.count("POST", mixPath); }
    int syntheses() const { return service.count("POST", ttsPath); }
    int analyses() const { return service.count("POST", bgmPath); }
    void press(bool restart = false)
    {
        awaitTask(orchestrator->togglePlay(editor, restart, dubbing().editing()->text));
    }
    PlaybackPhase phase() const { return orchestrator->state().phase; }
    // What the user was told, but for the machine's lack of a sound device, which the first
    // start of a preview says whenever its audio comes in time.
    QStringList said() const
    {
        QStringList out = toaster->texts;
        out.removeAll(QStringLiteral("未找到音频输出设备，试听将无声播放"));
        return out;
    }
    // A 4 s synthesis made and recorded, as a first preview leaves it, whose preview comes in
    // `pieces` pieces a second apart.
    void holdSlowVoice(int pieces)
    {
        const TtsResult voice = heldTts();
        content.jobs->tts[voice.ttsId].durationMs = 4000;
        dubbing().setTtsResult(voice);
        container.read(ttsSnapshotProvider).save(TtsSnapshot::of(*dubbing().editing(), voice.ttsId));
        content.jobs->previewPieces = pieces;
        content.jobs->pieceDelayMs = 1000;
    }
    // Plays the preview that a press started until it has fully arrived.
    void untilHeld()
    {
        QVERIFY(spinUntil([&] { return playerService().hasCompleteAudio(); }));
    }
};
} // namespace

class TestPlaybackOrchestrator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstPressSynthesisesMixesAndPlays()
    {
        OrchestratorFixture f;
        f.press();
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        QCOMPARE(f.syntheses(), 1);
        QCOMPARE(f.mixes(), 1);
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        QVERIFY(f.container.read(ttsSnapshotProvider).value());
        QVERIFY(f.container.read(mixSnapshotProvider).value());
    }

    void pauseAndResumeSendNothing()
    {
        OrchestratorFixture f;
        f.press();
        f.untilHeld();
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        f.press();
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        f.press();
        QVERIFY(f.player().state().status != PlayerStatus::paused); // playing, or buffering what still arrives
        QCOMPARE(f.mixes(), 1);
        QCOMPARE(f.syntheses(), 1);
    }

    // The first second of a 4 s preview arrives at once, the rest a second later each: a pause
    // and a press while it still arrives resume where it stopped, without a new mix.
    void resumeWhileItStillArrivesSendsNothing()
    {
        OrchestratorFixture f;
        f.holdSlowVoice(4);
        f.press();
        QCOMPARE(f.mixes(), 1);
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        f.play(290ms);
        QVERIFY(!f.playerService().hasCompleteAudio());
        f.press();
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        const qint64 at = f.player().state().position;
        QVERIFY(at > 200000);
        f.press();
        QCOMPARE(f.mixes(), 1);
        QCOMPARE(f.syntheses(), 0);
        QCOMPARE(f.player().state().status, PlayerStatus::playing);
        QCOMPARE(f.player().state().position, at);
        f.play(100ms);
        QVERIFY(f.player().state().position > at);
    }

    // A restart (完成并试听) while the mix has come and still buffers (too little of it to start):
    // nothing changed, so the mix on its way plays from its start. It is not cut under a replay,
    // which played nothing and stopped at 00:00 with the phase saying playing.
    void restartWhileTheMixStillBuffersKeepsIt()
    {
        OrchestratorFixture f;
        f.holdSlowVoice(16);
        f.press();
        QCOMPARE(f.player().state().status, PlayerStatus::loading);
        f.press(true);
        QVERIFY(f.playUntil([&] { return f.player().state().position >= 1000 * 1000; }));
        QCOMPARE(f.mixes(), 1);
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        QCOMPARE(f.said(), QStringList());
    }

    void restartWithNothingChangedReplays()
    {
        OrchestratorFixture f;
        f.press();
        f.untilHeld();
        f.play(300ms);
        f.press(true);
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        QCOMPARE(f.mixes(), 1);
        QCOMPARE(f.player().state().position, 0);
        QCOMPARE(f.player().state().status, PlayerStatus::loading);
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
    }

    void aSettingChangedWhilePausedMixesAnew()
    {
        OrchestratorFixture f;
        f.press();
        f.untilHeld();
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        f.press();
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        f.dubbing().updateMixParams(f.dubbing().editing()->mixParams.copyWith(500));
        f.press();
        QCOMPARE(f.mixes(), 2);
        QCOMPARE(f.syntheses(), 1);
        QCOMPARE(f.lastBody("POST", PlayerFixture::mixPath).value("params").toObject().value("voice_delay_ms"), 500);
    }

    // The stream is cut while the preview is paused: the next press plays on what arrived, as a
    // cut while playing does, and the failure is said when that part ends; no new mix starts.
    void aCutWhilePausedPlaysOnAndSaysWhy()
    {
        OrchestratorFixture f;
        // One second at once, the next piece 500 ms later on the clock, cut one sample into it.
        FakeReply reply = PlayerFixture::previewReply(fakedubbing::previewAudio(3000), 48000, 500, "3000");
        reply.cutAfter = 48000 + 2;
        f.service.enqueue("POST", PlayerFixture::mixPath, std::move(reply));
        f.press();
        QVERIFY(spinUntil([&] { return f.player().state().bufferedDuration >= 1000000; }));
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        f.press();
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        f.play(500ms);
        QVERIFY(spinUntil([&] { return !f.player().hasCachedAudio(); }));
        QCOMPARE(f.player().state().status, PlayerStatus::paused);
        const auto failures = [&] { return f.toaster->texts.filter(QStringLiteral("播放失败")); };
        f.press();
        QCOMPARE(f.mixes(), 1);
        QCOMPARE(f.player().state().status, PlayerStatus::playing);
        QVERIFY(failures().isEmpty());
        QVERIFY(f.playUntil([&] { return f.player().state().status != PlayerStatus::playing; }));
        QCOMPARE(f.player().state().status, PlayerStatus::error);
        QVERIFY(f.player().state().error);
        QCOMPARE(failures(), QStringList{QStringLiteral("播放失败: ") + *f.player().state().error});
        QCOMPARE(f.mixes(), 1);
    }

    void blankTextAsksForText()
    {
        OrchestratorFixture f;
        awaitTask(f.orchestrator->togglePlay(f.editor, false, QStringLiteral("  \n")));
        QCOMPARE(f.toaster->texts, QStringList{"请输入配音文本"});
        QCOMPARE(f.phase(), PlaybackPhase::idle);
        QCOMPARE(f.syntheses(), 0);
    }

    void expiredSynthesisIsRetriedTwice_data()
    {
        QTest::addColumn<int>("expiries");
        QTest::addColumn<int>("expectedMixes");
        QTest::addColumn<PlaybackPhase>("expectedPhase");
        QTest::newRow("twice, then it plays") << 2 << 3 << PlaybackPhase::playing;
        QTest::newRow("three times: error") << 3 << 3 << PlaybackPhase::error;
    }
    void expiredSynthesisIsRetriedTwice()
    {
        QFETCH(int, expiries);
        QFETCH(int, expectedMixes);
        QFETCH(PlaybackPhase, expectedPhase);
        OrchestratorFixture f;
        f.service.failNext("POST", PlayerFixture::mixPath, 404, QStringLiteral("tts_cache_expired"), std::nullopt,
                           std::nullopt, expiries);
        f.press();
        QCOMPARE(f.mixes(), expectedMixes);
        QCOMPARE(f.syntheses(), 3);
        QCOMPARE(f.phase(), expectedPhase);
        if (expectedPhase == PlaybackPhase::error) {
            QCOMPARE(f.orchestrator->state().errorMessage, QStringLiteral("TTS 缓存已过期"));
            QCOMPARE(f.said(), QStringList{"播放失败: TTS 缓存已过期"});
        } else {
            QVERIFY(f.said().isEmpty());
        }
    }

    void expiredMusicWithoutMusicFailsAtOnce()
    {
        OrchestratorFixture f;
        f.service.failNext("POST", PlayerFixture::mixPath, 404, QStringLiteral("bgm_cache_expired"));
        f.press();
        QCOMPARE(f.mixes(), 1);
        QCOMPARE(f.phase(), PlaybackPhase::error);
        QCOMPARE(f.toaster->texts, QStringList{"播放失败: BGM 缓存已过期"});
    }

    void failedMusicAnalysisPlaysTheVoiceAlone()
    {
        OrchestratorFixture f;
        f.dubbing().setPendingBgm(QStringLiteral("https://cdn.example/a.mp3"), QStringLiteral("晴天"));
        f.service.failNext("POST", DubbingFixture::bgmPath, 500, QStringLiteral("internal_server_error"));
        f.press();
        QCOMPARE(f.said(), QStringList{"背景音乐加载失败，将使用纯人声播放"});
        QVERIFY(!f.dubbing().editing()->pendingBgmUrl);
        QVERIFY(!f.dubbing().editing()->bgmResult);
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        QCOMPARE(f.lastBody("POST", PlayerFixture::mixPath).value("bgm_id"), QJsonValue(QJsonValue::Null));
    }

    void cancelDuringAnalysisKeepsTheMusicPending()
    {
        OrchestratorFixture f;
        f.content.jobs->pieceDelayMs = 500;
        f.dubbing().setPendingBgm(QStringLiteral("https://cdn.example/a.mp3"), QStringLiteral("晴天"));
        auto pressing = f.orchestrator->togglePlay(f.editor, false, orchestratorText);
        QVERIFY(spinUntil([&] { return f.analyses() == 1; }));
        f.orchestrator->cancel();
        awaitTask(pressing);
        QCOMPARE(f.phase(), PlaybackPhase::cancelled);
        QVERIFY(f.dubbing().editing()->pendingBgmUrl);
        QCOMPARE(f.syntheses(), 0);
        // The next press analyses it again.
        f.content.jobs->pieceDelayMs = 0;
        f.press();
        QCOMPARE(f.analyses(), 2);
        QCOMPARE(f.phase(), PlaybackPhase::playing);
        QVERIFY(f.dubbing().editing()->bgmResult);
    }

    void waveformScrollEndRemixesTheLastSynthesis()
    {
        OrchestratorFixture f;
        QVERIFY(!awaitTask(f.orchestrator->onWaveformScrollEnd(f.editor)));
        QCOMPARE(f.mixes(), 0); // before any synthesis: nothing
        f.press();
        f.dubbing().updateText(QStringLiteral("别的文字"));
        awaitTask(f.orchestrator->onWaveformScrollEnd(f.editor));
        QCOMPARE(f.mixes(), 2);
        QCOMPARE(f.syntheses(), 1); // the text is not looked at
        QCOMPARE(f.phase(), PlaybackPhase::playing);
    }

    void busyFlagFollowsThePreparation()
    {
        OrchestratorFixture f;
        DerivedValue<bool> &busy = f.container.read(isAppBusyProvider);
        QList<bool> seen;
        connect(&busy, &DerivedValueSignals::changed, this, [&] { seen.append(busy.value()); });
        f.press();
        QVERIFY(spinUntil([&] { return f.player().state().status == PlayerStatus::playing; }));
        QVERIFY(!busy.value());
        QCOMPARE(seen.value(0), true);
    }
};

QTEST_MAIN(TestPlaybackOrchestrator)
#include "test_playback_orchestrator.moc"
