/*
 * Tests the play-button state on top of the shared MusicPlayer, with the media backend and the
 * toaster swapped in the dependency container for fakes that record backend calls and shown toast
 * texts. Each test builds a fixture, creates buttons for links, taps them, then waits on the event
 * loop before checking a button's playing flag and the fake's log.
 */
#include "shared/services/media_player_backend.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "shared/widgets/music_play_button_state.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"

#include <QSignalSpy>

namespace {
// Play buttons on the shared player, with a fake media backend and toasts.
struct PlayButtonFixture : AppFixture {
    // Kept as shared pointers so that the container and the test both reach the same fake and can
    // read its call log.
    std::shared_ptr<FakeMediaPlayerBackend> backend = std::make_shared<FakeMediaPlayerBackend>();
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();

    PlayButtonFixture()
    {
        // The overrides are installed in the constructor, before any button is made, so every
        // button and the player resolve the fakes.
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, backend);
        container.overrideWith<Toaster>(toasterProvider, toaster);
    }
    // Each call makes an independent button state bound to the fixture's container; buttons with
    // the same url still share the one player.
    std::unique_ptr<MusicPlayButtonState> button(const QString &url, bool isLocal = false)
    {
        auto state = std::make_unique<MusicPlayButtonState>();
        state->setContainer(&container);
        state->setIsLocal(isLocal);
        state->setUrl(url);
        return state;
    }
    MusicPlayer &player() { return container.read(musicPlayerProvider); }
};
} // namespace

class TestMusicPlayButton : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enabledOnlyForAPlayableLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("isLocal");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("web link") << "https://cdn.example.com/a.mp3" << false << true;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("file link from the service") << "file:///etc/passwd" << false << false;
        QTest::newRow("not a link") << "music.mp3" << false << false;
        QTest::newRow("local file") << "/home/u/Music/a.mp3" << true << true;
        QTest::newRow("local, empty") << "" << true << false;
    }
    void enabledOnlyForAPlayableLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, isLocal);
        QFETCH(bool, enabled);
        PlayButtonFixture f;
        auto button = f.button(url, isLocal);
        QCOMPARE(button->enabled(), enabled);
        button->tap();
        pumpEvents();
        // A disabled button's tap never reaches the backend's play; an enabled one does.
        QCOMPARE(f.backend->calls.contains(QStringLiteral("play")), enabled);
    }

    // Two buttons for one link mirror each other through the shared player, and starting another
    // link stops the first.
    void tapsPlayPauseAndResumeAndButtonsOfOneLinkAgree()
    {
        PlayButtonFixture f;
        const QString link = QStringLiteral("https://cdn.example.com/a.mp3");
        auto first = f.button(link);
        auto twin = f.button(link);
        auto other = f.button(QStringLiteral("https://cdn.example.com/b.mp3"));
        QSignalSpy otherChanged(other.get(), &MusicPlayButtonState::playingChanged);
        first->tap();
        QVERIFY(spinUntil([&] { return first->playing(); }));
        QVERIFY(twin->playing());
        QVERIFY(!other->playing());
        // Position updates of the player do not reach buttons whose flag stays.
        f.backend->reportPosition(std::chrono::milliseconds(500));
        pumpEvents();
        // The spy on the other button stays at zero, so a position update that leaves its flag
        // unchanged does not emit playingChanged.
        QCOMPARE(otherChanged.size(), 0);
        twin->tap(); // pauses the one preview
        QVERIFY(spinUntil([&] { return !first->playing(); }));
        QVERIFY(f.backend->calls.contains(QStringLiteral("pause")));
        first->tap(); // the same link resumes
        QVERIFY(spinUntil([&] { return first->playing(); }));
        // The last backend call is resume rather than play, so the paused preview continues
        // instead of restarting.
        QCOMPARE(f.backend->calls.last(), QStringLiteral("resume"));
        other->tap(); // another preview replaces it
        QVERIFY(spinUntil([&] { return other->playing(); }));
        QVERIFY(!first->playing());
    }

    void failedStartIsToasted()
    {
        PlayButtonFixture f;
        // Only the next start fails, with this message.
        f.backend->failNextStart = QStringLiteral("无法打开");
        auto button = f.button(QStringLiteral("https://cdn.example.com/a.mp3"));
        button->tap();
        QVERIFY(spinUntil([&] { return !f.toaster->texts.isEmpty(); }));
        // The toast is a fixed prefix followed by the backend's failure message, and the button
        // does not show as playing.
        QCOMPARE(f.toaster->texts.first(), QStringLiteral("播放失败: 无法打开"));
        QVERIFY(!button->playing());
    }
};

QTEST_GUILESS_MAIN(TestMusicPlayButton)
#include "test_music_play_button.moc"
