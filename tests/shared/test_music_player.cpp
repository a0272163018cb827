/*
 * Exercises MusicPlayer against a fake media backend that records its calls, volumes and sources
 * and lets each test report duration, position, seek completion, end and errors by hand. Each test
 * gets a fresh backend and player from init, drives the player through play, pause, seek, volume
 * and loop changes, then checks the player's state snapshot, the backend's recorded calls and the
 * exact log lines caught through the console sink. The play helper waits for the play task, so
 * every check after it sees the settled outcome.
 */
#include "shared/services/music_player.h"
#include "support/await_task.h"
#include "support/fake_media_player_backend.h"
#include "utils/logger.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TestMusicPlayer : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeMediaPlayerBackend> backend;
    std::unique_ptr<MusicPlayer> player;
    QStringList console;

    // Blocks on the player's play task and hands back its Outcome, so callers can test isOk or
    // isErr and read the state right after.
    MusicPlayer::Outcome play(const QString &url, bool isLocal = false, bool loop = false)
    {
        return awaitTask(player->play(url, isLocal, loop));
    }

private Q_SLOTS:
    void init()
    {
        console.clear();
        // Every log line is captured so tests can compare the exact text the player writes; the
        // lambda captures this, which is why cleanup removes the sink again.
        appLog().setConsoleSink([this](const QString &line) { console << line; });
        backend = std::make_shared<FakeMediaPlayerBackend>();
        player = std::make_unique<MusicPlayer>(backend);
    }
    void cleanup()
    {
        // The player is dropped before the backend it was built with, and the console sink is
        // removed last.
        player.reset();
        backend.reset();
        appLog().setConsoleSink(nullptr);
    }

    void playStartsFromZeroAndFollowsThePlayer()
    {
        QVERIFY(play("https://cdn.example/a.mp3").isOk());
        MusicPlayerState s = player->state();
        QCOMPARE(s.url, std::optional<QString>("https://cdn.example/a.mp3"));
        QVERIFY(s.isPlaying);
        QVERIFY(!s.isLoaded);
        QCOMPARE(s.curDuration, 0ms);
        QCOMPARE(console.value(0), QStringLiteral(
                                       "miravo: [MusicPlayer] play: https://cdn.example/a.mp3 (isLocal=false, loop=false, replay=false)"));

        // The duration and position give progress 1000 / 4000 = 0.25, and isLoaded only turns true
        // once the seek-done report has come in.
        backend->reportDuration(4000ms);
        backend->reportPosition(1000ms);
        backend->reportSeekDone();
        s = player->state();
        QCOMPARE(s.maxDuration, 4000ms);
        QCOMPARE(s.progress(), 0.25);
        QVERIFY(s.isLoaded);

        backend->reportEnd(); // once: stopped at zero
        QVERIFY(!player->state().isPlaying);
        QCOMPARE(player->state().curDuration, 0ms);
    }

    // A second play of the paused url resumes only when a position was reported; without one the
    // backend gets a fresh play and the position stays at 0ms.
    void sameUrlResumesOnlyWithAPosition_data()
    {
        QTest::addColumn<bool>("positionReported");
        QTest::addColumn<QString>("secondCall");
        QTest::newRow("paused with a position: resume") << true << "resume";
        QTest::newRow("no position yet: restart from zero") << false << "play";
    }
    void sameUrlResumesOnlyWithAPosition()
    {
        QFETCH(bool, positionReported);
        QFETCH(QString, secondCall);
        play("https://cdn.example/a.mp3");
        if (positionReported)
            backend->reportPosition(1500ms);
        QCoro::waitFor(player->pause());
        QVERIFY(player->state().isPaused);
        // Only the backend calls made by the second play are compared below.
        backend->calls.clear();
        play("https://cdn.example/a.mp3");
        QCOMPARE(backend->calls.contains("resume"), secondCall == "resume");
        QCOMPARE(backend->calls.contains("play"), secondCall == "play");
        QCOMPARE(player->state().curDuration, positionReported ? 1500ms : 0ms);
        QVERIFY(player->state().isPlaying);
        if (positionReported)
            QCOMPARE(console.last(), QStringLiteral("miravo: [MusicPlayer] resume: https://cdn.example/a.mp3"));
    }

    void anotherUrlStopsTheFirstAndLoopIsPerPlay()
    {
        play("https://cdn.example/a.mp3", false, true);
        QVERIFY(backend->looping);
        backend->reportDuration(3000ms);
        backend->reportPosition(2000ms);
        backend->reportEnd(); // looping: back to zero and on
        // With looping on, the end report is answered by a seek to zero followed by a resume, as
        // the last two recorded calls.
        QCOMPARE(backend->calls.mid(backend->calls.size() - 2), (QStringList{"seek:0", "resume"}));

        backend->calls.clear();
        // A different url first stops the backend, and because this play passes loop=false the
        // repeat set by the earlier play does not carry over.
        play("https://cdn.example/b.mp3");
        QCOMPARE(backend->calls.value(0), QStringLiteral("stop"));
        QVERIFY(!backend->looping);
        const MusicPlayerState s = player->state();
        QCOMPARE(s.url, std::optional<QString>("https://cdn.example/b.mp3"));
        QCOMPARE(s.maxDuration, 0ms); // until the new length is known
        QVERIFY(!s.loop);
    }

    void volumeAppliesToTheNextPlay()
    {
        // Set before any play: the volume must still reach the backend with the next play call.
        player->setVolume(0.0);
        play("https://cdn.example/a.mp3");
        QCOMPARE(backend->volumes.last(), 0.0);
        QCOMPARE(player->state().volume, 0.0);
    }

    void durationIsAskedWhenNoEventGaveIt()
    {
        // No duration event is reported here, so the 5000ms can only come from the player asking
        // the fake backend for its known duration.
        backend->knownDuration = 5000ms;
        play("https://cdn.example/a.mp3");
        QCOMPARE(player->state().maxDuration, 5000ms);
    }

    void seekSetsThePositionAndChangeLoopTogglesRepeat()
    {
        play("https://cdn.example/a.mp3");
        // The awaited seek forwards the position in milliseconds, recorded as "seek:1200", and the
        // state takes that position at once.
        QCoro::waitFor(player->seek(1200ms));
        QCOMPARE(backend->calls.last(), QStringLiteral("seek:1200"));
        QCOMPARE(player->state().curDuration, 1200ms);
        // Each changeLoop flips both the state's loop flag and the backend's looping, so two calls
        // return to off.
        player->changeLoop();
        QVERIFY(player->state().loop);
        QVERIFY(backend->looping);
        player->changeLoop();
        QVERIFY(!backend->looping);
    }

    void progressStaysWithinBounds_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("progress");
        // A zero length gives 0.0, a position past the length is capped at 1.0, and 500 of 1000
        // gives 0.5.
        QTest::newRow("no length") << 0 << 500 << 0.0;
        QTest::newRow("position beyond length") << 1000 << 1500 << 1.0;
        QTest::newRow("half") << 1000 << 500 << 0.5;
    }
    void progressStaysWithinBounds()
    {
        QFETCH(int, length);
        QFETCH(int, position);
        QFETCH(double, progress);
        MusicPlayerState s;
        s.maxDuration = std::chrono::milliseconds(length);
        s.curDuration = std::chrono::milliseconds(position);
        QCOMPARE(s.progress(), progress);
    }

    void aPlayerErrorEndsPlaying()
    {
        // The fake's next start fails with this text; play must return it as the error and leave
        // isPlaying false.
        backend->failNextStart = "could not open";
        const MusicPlayer::Outcome failed = play("https://cdn.example/missing.mp3");
        QVERIFY(failed.isErr());
        QCOMPARE(failed.error(), QStringLiteral("could not open"));
        QVERIFY(!player->state().isPlaying);

        QVERIFY(play("https://cdn.example/a.mp3").isOk());
        QVERIFY(player->state().isPlaying);
        // A backend error during playback also ends playing, not only a failed start.
        backend->reportError("network lost");
        QVERIFY(!player->state().isPlaying);
    }

    void sources_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isLocal");
        QTest::addColumn<QByteArray>("encoded");
        // Blanks and non-ASCII characters are percent-encoded, escapes already present such as %20
        // and %2B are kept, and a lone % becomes %25.
        QTest::newRow("blanks and chinese") << "https://cdn.example/音乐 1.mp3" << false
                                            << QByteArray("https://cdn.example/%E9%9F%B3%E4%B9%90%201.mp3");
        QTest::newRow("already encoded stays") << "https://cdn.example/a%20b.mp3?sig=x%2By" << false
                                               << QByteArray("https://cdn.example/a%20b.mp3?sig=x%2By");
        QTest::newRow("stray percent") << "https://cdn.example/100%.mp3" << false
                                       << QByteArray("https://cdn.example/100%25.mp3");
        QTest::newRow("local file unchanged") << "/home/u/音乐/a b.mp3" << true
                                              << QByteArray("file:///home/u/%E9%9F%B3%E4%B9%90/a%20b.mp3");
    }
    void sources()
    {
        QFETCH(QString, url);
        QFETCH(bool, isLocal);
        QFETCH(QByteArray, encoded);
        play(url, isLocal);
        QCOMPARE(backend->sources.last().toEncoded(), encoded);
        if (isLocal)
            QCOMPARE(backend->sources.last().toLocalFile(), url);
    }
};

QTEST_GUILESS_MAIN(TestMusicPlayer)
#include "test_music_player.moc"
