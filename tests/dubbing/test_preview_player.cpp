/*
 * Tests AudioPlayerNotifier playing a streamed dubbing preview that a PlayerFixture serves in
 * pieces paced by a fake clock. Each test opens a preview reply and hands its stream and announced
 * length to playStream. It then drives time with clock.advance, play and playUntil, and checks
 * status, position, duration, bufferedDuration and error, all in microseconds. The cases cover
 * buffering before playback, replay from cached audio, duration corrections, pause and resume
 * guards, both kinds of stop, interrupted streams, seeking with no duration, and the one-time
 * toast for silent output.
 */
#include "player_fixture.h"

#include "features/dubbing/providers/playback_orchestrator.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {
// A quiet tone of `ms` in the preview format.
QByteArray pcmOf(int ms)
{
    return fakedubbing::previewAudio(ms);
}

// Collapses a state log into its distinct statuses: consecutive repeats are dropped, so loading,
// loading, playing becomes loading, playing, while a status that comes back later is appended
// again.
QList<PlayerStatus> statusesOf(const QList<AudioPlayerState> &states)
{
    QList<PlayerStatus> out;
    for (const AudioPlayerState &s : states) {
        if (out.isEmpty() || out.last() != s.status)
            out.append(s.status);
    }
    return out;
}

// Keeps a full copy of the state at every stateChanged, so a test can check the order of statuses
// after the fact.
struct PlayerLog {
    QList<AudioPlayerState> states;
    explicit PlayerLog(AudioPlayerNotifier &n)
    {
        // The connection's context object is the notifier, so it stays connected as long as the
        // notifier exists; the log is only used within the test that creates it.
        QObject::connect(&n, &AudioPlayerNotifier::stateChanged, &n, [this, &n] { states.append(n.state()); });
    }
};
} // namespace

class TestPreviewPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void playsWhileItArrivesAndEnds()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        PlayerLog log(player);
        // 1.2 s in 0.3 s pieces, 300 ms apart: starts with the second piece, underruns, ends.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(1200), 14400, 300, "1200"));
        player.playStream(preview.stream, preview.durationMs);
        // playStream switches to loading at once and converts the announced 1200 ms into 1200000
        // µs before any audio has arrived.
        QCOMPARE(player.state().status, PlayerStatus::loading);
        QCOMPARE(player.state().duration, 1200000);
        // The first 14400-byte piece equals 300000 µs, which shows the preview format runs at
        // 48000 bytes per second; one piece alone is not enough to start, so the status stays
        // loading.
        QVERIFY(spinUntil([&] { return player.state().bufferedDuration == 300000; }));
        QCOMPARE(player.state().status, PlayerStatus::loading);
        f.clock.advance(300ms);
        QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
        // At the natural end the position goes back to 0, while the buffered length keeps the
        // whole 1.2 s and the audio stays cached for replay.
        QVERIFY(f.playUntil([&] { return player.state().status == PlayerStatus::stopped; }));
        QCOMPARE(player.state().position, 0);
        QCOMPARE(player.state().bufferedDuration, 1200000);
        QVERIFY(player.hasCachedAudio());
        // Only the first four distinct statuses are compared, so the underrun and the end that
        // follow are not pinned; the expected order has a stopped between two loading phases.
        QCOMPARE(statusesOf(log.states).mid(0, 4), (QList<PlayerStatus>{PlayerStatus::loading, PlayerStatus::stopped,
                                                                         PlayerStatus::loading, PlayerStatus::playing}));
        QVERIFY(!player.state().error);

        // Again from the start, without a request: loading until the new playback has its buffer.
        player.replay();
        QCOMPARE(player.state().status, PlayerStatus::loading);
        QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
        f.play(300ms);
        // After 300 ms of play the position falls in a loose window of 0.2 to 0.4 s, and one POST
        // to the mix path shows that replay reused the cached audio.
        QVERIFY(player.state().position > 200000 && player.state().position < 400000);
        QCOMPARE(f.service.count("POST", PlayerFixture::mixPath), 1);
    }

    void durationFollowsTheDecodedLengthAtTheEnd_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("header");
        QTest::addColumn<qint64>("announced");
        // A missing or non-numeric header announces 0, while a numeric one in milliseconds is
        // taken as given, e.g. 5000 becomes 5000000 µs, even when it does not match the 800 ms of
        // audio.
        QTest::newRow("no header") << std::optional<QByteArray>() << qint64(0);
        QTest::newRow("abc") << std::optional<QByteArray>("abc") << qint64(0);
        QTest::newRow("longer than the audio") << std::optional<QByteArray>("5000") << qint64(5000000);
        QTest::newRow("shorter than the audio") << std::optional<QByteArray>("300") << qint64(300000);
    }
    void durationFollowsTheDecodedLengthAtTheEnd()
    {
        QFETCH(std::optional<QByteArray>, header);
        QFETCH(qint64, announced);
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // The second half waits for the clock, so the announced length is seen before the end.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(800), 19200, 100, header));
        player.playStream(preview.stream, preview.durationMs);
        QCOMPARE(player.state().duration, announced);
        f.clock.advance(100ms);
        QVERIFY(spinUntil([&] { return f.playerService().hasCompleteAudio(); }));
        QCOMPARE(player.state().bufferedDuration, 800000);
        // Once the whole audio has been decoded, the duration in every row becomes the decoded
        // 800000 µs, replacing the announced value or the zero.
        QCOMPARE(player.state().duration, 800000);
        QVERIFY(player.hasCachedAudio());
    }

    void durationNeverShrinksWhilePlaying()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // Announced 300 ms, 1.5 s arrive slowly: the duration grows with the audio.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(1500), 24000, 400, "300"));
        player.playStream(preview.stream, preview.durationMs);
        qint64 last = 0;
        bool shrank = false;
        // Flags any state change whose duration drops below the last one reported; because it is
        // connected after playStream, the first announced value is its baseline.
        connect(&player, &AudioPlayerNotifier::stateChanged, this, [&] {
            shrank = shrank || player.state().duration < last;
            last = player.state().duration;
        });
        QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
        f.play(400ms);
        QVERIFY(spinUntil([&] { return player.state().bufferedDuration >= 1000000; }));
        f.play(100ms);
        // The announced 300 ms has grown to at least the buffered second, without ever being
        // lowered along the way.
        QVERIFY(player.state().duration >= 1000000);
        QVERIFY(!shrank);
    }

    void oddPiecesKeepTheirHalfSample()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // Odd 1001-byte pieces end partway through a sample, so an exact 500000 µs buffered and
        // total length shows that each leftover byte is joined to the next piece.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(500), 1001, 0, "500"));
        player.playStream(preview.stream, preview.durationMs);
        QVERIFY(spinUntil([&] { return f.playerService().hasCompleteAudio(); }));
        QCOMPARE(player.state().bufferedDuration, 500000);
        QCOMPARE(player.state().duration, 500000);
    }

    void pauseAndResumeOnlyFromTheirStates()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(2000), 24000, 1000, "2000"));
        player.playStream(preview.stream, preview.durationMs);
        // Loading: pause changes nothing.
        const AudioPlayerState loading = player.state();
        player.pause();
        // Comparing the whole state shows that pause and resume do nothing while loading.
        QCOMPARE(player.state(), loading);
        player.resume();
        QCOMPARE(player.state(), loading);
        QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
        f.play(200ms);
        player.pause();
        QCOMPARE(player.state().status, PlayerStatus::paused);
        const qint64 at = player.state().position;
        f.play(500ms);
        // While paused the position stays frozen even as 500 ms of play time passes.
        QCOMPARE(player.state().position, at);
        player.resume();
        QCOMPARE(player.state().status, PlayerStatus::playing);
        f.play(200ms);
        QVERIFY(player.state().position > at);
    }

    void bufferReadyWhilePausedStaysPaused()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // 0.6 s now, the rest after a second.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(1800), 28800, 1000, "1800"));
        player.playStream(preview.stream, preview.durationMs);
        QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
        f.play(300ms);
        player.pause();
        // A seek near the arrived end makes the instance buffer while paused.
        player.seekToProgress(0.3);
        f.clock.advance(800ms);
        QVERIFY(spinUntil([&] { return player.state().bufferedDuration > 600000; }));
        f.play(300ms);
        // When the new audio arrives the buffer becomes ready, but the player stays paused and
        // holds the seek position of 540000 µs.
        QCOMPARE(player.state().status, PlayerStatus::paused);
        QCOMPARE(player.state().position, 540000);
    }

    // Without notification the notifier sets nothing itself, but the service's own stop still
    // reaches it: it never shows a playback the service has ended.
    void stopWithoutNotifyFollowsOnlyTheService()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // A 1 << 20-byte piece is larger than 700 ms of audio (33600 bytes), so the whole preview
        // arrives in one piece.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(700), 1 << 20, 0, "700"));
        player.playStream(preview.stream, preview.durationMs);
        QVERIFY(spinUntil([&] { return f.playerService().hasCompleteAudio(); }));
        QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
        f.play(100ms);
        const AudioPlayerState before = player.state();
        // Stopped and position 0 come from the service's own stop, while duration and
        // bufferedDuration keep the values they had before.
        player.stop(true, false);
        QCOMPARE(player.state().status, PlayerStatus::stopped);
        QCOMPARE(player.state().position, 0);
        QCOMPARE(player.state().duration, before.duration); // the notifier's own copy would zero it
        QCOMPARE(player.state().bufferedDuration, before.bufferedDuration);
        QVERIFY(!f.playerService().hasSource());
        QCOMPARE(f.playerService().status(), PlayerStatus::stopped);
    }

    void stopWithDisposeZeroesTheProgress()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(700), 1 << 20, 0, "700"));
        player.playStream(preview.stream, preview.durationMs);
        QVERIFY(spinUntil([&] { return f.playerService().hasCompleteAudio(); }));
        f.play(100ms);
        // Stopping without the second argument zeroes both progress values and drops the cached
        // audio, so the replay that follows has nothing to play and the status stays stopped.
        player.stop(true);
        QCOMPARE(player.state().status, PlayerStatus::stopped);
        QCOMPARE(player.state().progress(), 0.0);
        QCOMPARE(player.state().bufferedProgress(), 0.0);
        QVERIFY(!player.hasCachedAudio());
        // Nothing to replay.
        player.replay();
        QCOMPARE(player.state().status, PlayerStatus::stopped);
    }

    void anInterruptedPreviewEndsInsteadOfHanging_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("stream cut") << true;
        QTest::newRow("stopped during reception") << false;
    }
    void anInterruptedPreviewEndsInsteadOfHanging()
    {
        QFETCH(bool, cut);
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // The orchestrator tells the user of a failure the player meets on its own.
        const std::shared_ptr<PlaybackOrchestrator> orchestrator = f.container.watch(playbackOrchestratorProvider);
        // The default reply, used by the stall row, carries all 3000 ms with a numeric header; the
        // cut row replaces it with a paced reply.
        FakeReply reply = FakeReply::raw(200, pcmOf(3000), {{"X-Duration-Ms", "3000"}});
        if (cut) {
            // One second at once, the next piece 500 ms later on the clock: the stand-in cuts the
            // stream one sample into it, so the cut comes when the test moves the clock.
            reply = PlayerFixture::previewReply(pcmOf(3000), 48000, 500, "3000");
            // The first piece is exactly 48000 bytes, so the byte count passes the cut only when
            // the delayed second piece arrives.
            reply.cutAfter = 48000 + 2;
        } else {
            reply.stall = true;
            // Reception stops after the first 48000 bytes (one second) and never completes.
            reply.stallAfter = 48000;
        }
        const auto preview = f.openPreview(reply);
        player.playStream(preview.stream, preview.durationMs);
        // Also waits for an error, so a row that fails early does not spin until the timeout.
        QVERIFY(spinUntil([&] { return player.state().bufferedDuration >= 1000000 || player.state().status == PlayerStatus::error; }));
        if (cut) {
            QVERIFY(player.state().status != PlayerStatus::error); // the cut waits for the clock
            f.play(500ms);
            // After the cut the cached audio is dropped even though the second already received
            // keeps playing.
            QVERIFY(spinUntil([&] { return !player.hasCachedAudio(); }));
            // What arrived before the cut plays to its end instead of waiting for the rest, and
            // the bar shows it playing, as it is; the failure comes with its end, and says why.
            QCOMPARE(player.state().status, PlayerStatus::playing);
            // Collects only the toasts that carry the playback-failure prefix.
            const auto failures = [&] { return f.toaster->texts.filter(QStringLiteral("播放失败")); };
            QVERIFY(failures().isEmpty());
            QVERIFY(f.playUntil([&] { return player.state().status != PlayerStatus::playing; }));
            QCOMPARE(player.state().status, PlayerStatus::error);
            QVERIFY(player.state().error && !player.state().error->isEmpty());
            QCOMPARE(player.state().position, 0);
            // Exactly one failure toast appears, made of the prefix and the error text held in the
            // state.
            QCOMPARE(failures(), QStringList{QStringLiteral("播放失败: ") + *player.state().error});
        } else {
            QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
            f.play(200ms);
            player.stop();
            // Stops during the stalled reception and replays what was held; 1500 ms of play is
            // more than the held second, so playback has to reach its end and stop.
            player.replay();
            f.play(1500ms);
            QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::stopped; }));
        }
        // The part held plays, but a new press mixes anew.
        QVERIFY(f.playerService().hasSource());
        QVERIFY(!player.hasCachedAudio());
    }

    void seekWithoutDurationStaysAtZero()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // No duration header is sent, and 0 is also passed as the announced length.
        const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(200), 1 << 20, 0, std::nullopt));
        player.playStream(preview.stream, 0);
        // With a duration of 0 there is nothing to scale the fraction by, so both the notifier and
        // the service stay at position 0.
        player.seekToProgress(0.5);
        QCOMPARE(player.state().position, 0);
        QCOMPARE(f.playerService().positionUs(), 0);
    }

    void theFirstSilentPreviewSaysSo()
    {
        PlayerFixture f;
        AudioPlayerNotifier &player = f.player();
        // Two silent previews in one fixture: the toast list must hold the no-output-device
        // message once, so only the first one reports it.
        for (int i = 0; i < 2; ++i) {
            const auto preview = f.openPreview(PlayerFixture::previewReply(pcmOf(600), 1 << 20, 0, "600"));
            player.playStream(preview.stream, preview.durationMs);
            QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::playing; }));
            f.play(800ms);
            QVERIFY(spinUntil([&] { return player.state().status == PlayerStatus::stopped; }));
        }
        QCOMPARE(f.toaster->texts, QStringList{"未找到音频输出设备，试听将无声播放"});
    }
};

QTEST_MAIN(TestPreviewPlayer)
#include "test_preview_player.moc"
