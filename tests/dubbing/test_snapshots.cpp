/*
 * Tests the rules that decide whether a dubbing edit needs a new synthesis or a new mix.
 * DubbingDecisions::needNewTts and needNewMix are checked as pure functions: a base editing state
 * gets its snapshots taken, then each data row changes one field. This shows which fields force a
 * new synthesis, which only a new mix, and which neither. The later tests run the same logic
 * through the container, where snapshot notifiers save only while editing and the need providers
 * follow the live state, the snapshots and the preview's audio cache.
 */
#include "dubbing_fixture.h"

#include "features/dubbing/providers/dubbing_snapshots.h"

namespace {
// A preview player whose cache a test switches.
struct FakeAudioCache final : PreviewAudioCache {
    bool cached = true;
    bool hasCachedAudio() const override { return cached; }
};

// Base state: text containing a bracketed marker, speaker 3 at 48000 Hz and the music "bgm-a".
DubbingStateEditing editingState()
{
    DubbingStateEditing s;
    s.text = QStringLiteral("你好[0.5秒]世界");
    s.speaker = DubbingFixture::speaker(3, 48000);
    s.bgmResult = BgmResult{QStringLiteral("bgm-a"), QStringLiteral("u"), QStringLiteral("n"), {}, 10, 1000, {}};
    return s;
}

TtsSnapshot ttsSnapshotOf(const DubbingStateEditing &s)
{
    // Records the speaker's id and maximum sample rate, or no id and 24000 when there is no
    // speaker, which is why "no speaker now" differs from a 48000 snapshot.
    return {QStringLiteral("tts-a"), s.text, s.speaker ? std::optional<int>(s.speaker->id) : std::nullopt,
            s.speaker ? s.speaker->maxSampleRate : 24000};
}
} // namespace

class TestSnapshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The snapshot is taken of the base state; then the change is made to the state (or snapshot).
    void needNewTts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing changed") << "" << false;
        QTest::newRow("not editing") << "initial" << true;
        QTest::newRow("no snapshot") << "no snapshot" << true;
        QTest::newRow("trailing blank") << "trailing blank" << true;
        QTest::newRow("other speaker") << "other speaker" << true;
        QTest::newRow("same speaker, other sample rate") << "other rate" << true;
        QTest::newRow("no speaker on both sides") << "no speaker both" << false;
        QTest::newRow("no speaker, snapshot at 48 kHz") << "no speaker now" << true;
        QTest::newRow("speed is a mix setting") << "speed" << false;
        QTest::newRow("the held synthesis is not consulted") << "drop tts result" << false;
    }
    void needNewTts()
    {
        QFETCH(QString, change);
        QFETCH(bool, expected);
        DubbingStateEditing editing = editingState();
        std::optional<TtsSnapshot> snapshot = ttsSnapshotOf(editing);
        // A trailing blank counts as a change, so the text is compared without trimming.
        if (change == "trailing blank")
            editing.text += QLatin1Char(' ');
        else if (change == "other speaker")
            editing.speaker = DubbingFixture::speaker(4, 48000);
        else if (change == "other rate")
            editing.speaker->maxSampleRate = 24000;
        else if (change == "no speaker both") {
            editing.speaker.reset();
            // The snapshot is taken again after the speaker is removed, so both sides have no id
            // and a rate of 24000.
            snapshot = ttsSnapshotOf(editing);
        } else if (change == "no speaker now")
            editing.speaker.reset();
        else if (change == "speed")
            editing.mixParams.voiceSpeed = 1.05;
        else if (change == "drop tts result")
            editing.ttsResult.reset();
        else if (change == "no snapshot")
            snapshot.reset();
        // The "initial" row drops editing altogether and expects a new synthesis.
        const DubbingState state = change == "initial" ? DubbingState(DubbingStateInitial{}) : DubbingState(editing);
        // The speed row and the dropped-ttsResult row expect false, so neither the mix parameters
        // nor the held synthesis change the answer.
        QCOMPARE(DubbingDecisions::needNewTts(state, snapshot), expected);
    }

    void needNewMix_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing changed") << "" << false;
        QTest::newRow("a new synthesis is needed") << "text" << true;
        QTest::newRow("no cached audio") << "no audio" << true;
        QTest::newRow("not editing") << "initial" << true;
        QTest::newRow("no mix snapshot") << "no snapshot" << true;
        QTest::newRow("speed 1.0 to 1.05") << "speed" << true;
        QTest::newRow("music volume 1.0 to 0.8") << "bgm volume" << true;
        QTest::newRow("delay") << "delay" << true;
        QTest::newRow("loop mode") << "loop" << true;
        QTest::newRow("music removed") << "remove music" << true;
        QTest::newRow("other music id") << "other music" << true;
        QTest::newRow("no music on both sides") << "no music both" << false;
    }
    void needNewMix()
    {
        QFETCH(QString, change);
        QFETCH(bool, expected);
        DubbingStateEditing editing = editingState();
        const TtsSnapshot tts = ttsSnapshotOf(editing);
        // The mix snapshot holds the base mix parameters and "bgm-a", matching the base music.
        std::optional<MixSnapshot> mix = MixSnapshot{editing.mixParams, QStringLiteral("bgm-a")};
        bool cached = true;
        // A text change makes a new synthesis necessary, and that alone makes a new mix necessary.
        if (change == "text")
            editing.text = QStringLiteral("别的");
        else if (change == "no audio")
            cached = false;
        else if (change == "no snapshot")
            mix.reset();
        else if (change == "speed")
            editing.mixParams.voiceSpeed = 1.05;
        else if (change == "bgm volume")
            editing.mixParams.bgmVolume = 0.8;
        else if (change == "delay")
            editing.mixParams.voiceDelayMs = 1;
        else if (change == "loop")
            editing.mixParams.voiceLoopMode = false;
        else if (change == "remove music")
            editing.bgmResult.reset();
        else if (change == "other music")
            editing.bgmResult->bgmId = QStringLiteral("bgm-b");
        else if (change == "no music both") {
            editing.bgmResult.reset();
            // No music on either side compares equal, so no new mix is needed.
            mix->bgmId.reset();
        }
        const DubbingState state = change == "initial" ? DubbingState(DubbingStateInitial{}) : DubbingState(editing);
        // cached stands for the preview cache: false asks for a new mix even when both snapshots
        // match.
        QCOMPARE(DubbingDecisions::needNewMix(state, tts, mix, cached), expected);
    }

    void snapshotsSaveOnlyWhileEditing()
    {
        DubbingFixture f(false);
        DubbingNotifier &n = f.dubbing();
        TtsSnapshotNotifier &tts = f.container.read(ttsSnapshotProvider);
        MixSnapshotNotifier &mix = f.container.read(mixSnapshotProvider);
        // Before initEditing the state is not editing, so both saves are ignored and both values
        // stay nullopt.
        tts.save(TtsSnapshot{QStringLiteral("tts-0"), {}, std::nullopt});
        mix.save();
        QCOMPARE(tts.value(), std::nullopt);
        QCOMPARE(mix.value(), std::nullopt);

        n.initEditing(std::nullopt, QStringLiteral("你好 "), 1.1);
        n.setBgmResult(f.heldBgm());
        tts.save(TtsSnapshot::of(*n.editing(), QStringLiteral("tts-1")));
        mix.save();
        // TtsSnapshot::of keeps the trailing blank and, with no speaker, records the rate 24000.
        QCOMPARE(tts.value(), (TtsSnapshot{QStringLiteral("tts-1"), QStringLiteral("你好 "), std::nullopt, 24000}));
        QCOMPARE(mix.value(), (MixSnapshot{n.editing()->mixParams, QStringLiteral("bgm-a")}));

        // A failed export leaves the error case: nothing is saved, the old snapshots stay.
        QCOMPARE(awaitTask(n.exportDubbing(QStringLiteral("t"))), std::nullopt);
        QVERIFY(std::holds_alternative<DubbingStateError>(n.state()));
        tts.save(TtsSnapshot{QStringLiteral("tts-2"), {}, std::nullopt});
        // The save made in the error state is ignored, so "tts-1" is still held.
        QCOMPARE(tts.value()->ttsId, QStringLiteral("tts-1"));
    }

    void decisionsOverTheLiveState()
    {
        DubbingFixture f(false);
        auto cache = std::make_shared<FakeAudioCache>();
        // Replaces the real cache, so the test decides what hasCachedAudio returns.
        f.container.overrideWith<PreviewAudioCache>(previewAudioCacheProvider, cache);
        DubbingNotifier &n = f.dubbing();
        auto needTts = f.container.watch(needNewTtsProvider);
        auto needMix = f.container.watch(needNewMixProvider);

        n.reset();
        n.initEditing(DubbingFixture::speaker(3), QStringLiteral("你好"));
        // No snapshot has been saved yet, so both decisions are true.
        QVERIFY(needTts->value() && needMix->value()); // right after the editor opens

        f.container.read(ttsSnapshotProvider).save(TtsSnapshot::of(*n.editing(), QStringLiteral("tts-1")));
        f.container.read(mixSnapshotProvider).save();
        QVERIFY(!needTts->value() && !needMix->value());

        n.updateSpeed(1.05);
        // Speed is a mix setting: the synthesis is still valid and only the mix is stale, and
        // going back to 1.0 matches the snapshot again.
        QVERIFY(!needTts->value() && needMix->value());
        n.updateSpeed(1.0);
        QVERIFY(!needMix->value());
        cache->cached = false;
        QVERIFY(needMix->value());
        cache->cached = true;

        // A different speaker makes the synthesis stale, and with it the mix.
        n.updateSpeaker(DubbingFixture::speaker(4));
        QVERIFY(needTts->value() && needMix->value());
        n.reset();
        QVERIFY(needTts->value() && needMix->value());
        // reset also clears the saved synthesis snapshot.
        QCOMPARE(f.container.read(ttsSnapshotProvider).value(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSnapshots)
#include "test_snapshots.moc"
