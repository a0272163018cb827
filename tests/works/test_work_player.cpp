/*
 * Tests the work player page state against a fake media backend and a fake toaster. Each test
 * builds a PlayerFixture, which overrides those two services in the container and starts on /home,
 * then opens the page through the router's named workPlayer route. The page state is given the
 * args the router stored on the top page, is attached, and by default has its start routine
 * awaited, so most tests begin with the work already playing. Checks then read the fake backend's
 * recorded sources and calls, the shared music player's state and the router's stack.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/works/pages/work_player_page_state.h"
#include "shared/core/router.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "support/app_fixture.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"

#include <QJsonObject>

using namespace std::chrono_literals;

namespace {

// The one audio URL the default work carries; tests compare the backend's sources against it.
const QString kAudio = QStringLiteral("https://cdn.example.com/works/w1.mp3");

// Builds the route argument for a completed work with id w1; an empty audio leaves audio_url out
// of param altogether, which the "none" row of the no-audio test relies on.
QVariantMap workWithAudio(const QString &audio = kAudio)
{
    QVariantMap param{{QStringLiteral("dubbing_name"), QStringLiteral("早安问候")},
                      {QStringLiteral("text"), QStringLiteral("大家早上好")}};
    if (!audio.isEmpty())
        param.insert(QStringLiteral("audio_url"), audio);
    return QVariantMap{{QStringLiteral("id"), QStringLiteral("w1")},
                       {QStringLiteral("status"), QStringLiteral("completed")},
                       {QStringLiteral("param"), param}};
}

struct PlayerFixture : AppFixture {
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeMediaPlayerBackend> backend = std::make_shared<FakeMediaPlayerBackend>();

    PlayerFixture()
    {
        // Both overrides are set in the constructor, before any test reads the player or the page,
        // so those pick up the fakes.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, backend);
        // Starting on a real first page gives popToFirst, back handling and tab switching a page
        // to return to.
        router().go(QStringLiteral("/home"));
    }

    Router &router() { return container.read(routerProvider); }
    MusicPlayer &player() { return container.read(musicPlayerProvider); }

    // The page state is built by hand from the args the router stored on the top page, not from
    // `work` directly, so what the route passes on is what gets tested; with start false, runStart
    // is not awaited.
    std::unique_ptr<WorkPlayerPageState> open(const QVariant &work = workWithAudio(), bool start = true)
    {
        [[maybe_unused]] auto shown = router().pushNamed(QStringLiteral("workPlayer"), work);
        auto state = std::make_unique<WorkPlayerPageState>();
        state->setContainer(&container);
        state->setArgs(router().rootStack().last().args);
        // QCoro::waitFor blocks until the start coroutine finishes, so the backend already holds
        // its source when open returns.
        state->attach();
        if (start)
            QCoro::waitFor(state->runStart());
        return state;
    }
};

} // namespace

class TestWorkPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Starting plays the work's audio once, looping on both the backend and the page.
    void startsLooping()
    {
        PlayerFixture f;
        auto page = f.open();
        QCOMPARE(page->name(), QStringLiteral("早安问候"));
        QCOMPARE(f.backend->sources, QList<QUrl>{QUrl(kAudio)});
        QVERIFY(f.backend->looping);
        QVERIFY(page->playing());
        QVERIFY(page->loop());
    }

    void pausesAndResumes()
    {
        PlayerFixture f;
        auto page = f.open();
        // The fake reports duration and position as a backend would; the 4 s position shows as
        // 0:04 and survives the pause and resume.
        f.backend->reportDuration(10s);
        f.backend->reportPosition(4s);
        QCoro::waitFor(page->runTogglePlay());
        QVERIFY(!page->playing());
        QCOMPARE(f.backend->calls.last(), QStringLiteral("pause"));
        QCoro::waitFor(page->runTogglePlay());
        QVERIFY(page->playing());
        QCOMPARE(f.backend->calls.last(), QStringLiteral("resume"));
        QCOMPARE(page->positionText(), QStringLiteral("0:04"));
    }

    void muteRestoresTheVolume()
    {
        PlayerFixture f;
        auto page = f.open();
        // The volume set before muting, 0.6, is the one restored.
        f.player().setVolume(0.6);
        page->toggleMute();
        QVERIFY(page->muted());
        QCOMPARE(f.player().state().volume, 0.0);
        page->toggleMute();
        QVERIFY(!page->muted());
        QCOMPARE(f.player().state().volume, 0.6);
    }

    // However the page leaves, the work stops and the shared player is not left muted.
    void leavingStopsAndResetsTheVolume_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("arrow") << "arrow";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("popToFirst") << "popToFirst";
        QTest::newRow("go to another tab") << "go";
        QTest::newRow("replaced") << "replaced";
    }
    void leavingStopsAndResetsTheVolume()
    {
        QFETCH(QString, way);
        PlayerFixture f;
        auto page = f.open();
        // Muting first means the test also checks that leaving puts the volume back to 1.0, not
        // just that playback stops.
        page->toggleMute();
        QVERIFY(f.player().state().isPlaying);
        // The last branch replaces the player page, found by its key, with the help page.
        if (way == QLatin1String("Esc"))
            QVERIFY(f.router().handleBack());
        else if (way == QLatin1String("arrow"))
            page->stopAndPop();
        else if (way == QLatin1String("popToFirst"))
            f.router().popToFirst();
        else if (way == QLatin1String("go"))
            f.router().go(QStringLiteral("/works"));
        else
            [[maybe_unused]] auto replaced =
                f.router().pushReplacementNamed(f.router().rootStack().last().key, QStringLiteral("help"));
        // Playback may stop only after the navigation call returns, so the state is polled with
        // spinUntil.
        QVERIFY(spinUntil([&] { return !f.player().state().isPlaying; }));
        QVERIFY(f.backend->calls.contains(QStringLiteral("stop")));
        QCOMPARE(f.player().state().volume, 1.0);
        QVERIFY(!f.router().hasPage(page->pageKey()));
    }

    // A work is the account's: the session's end stops it, also with the page still there (a lost
    // sign-in's login comes over it, and the page shows again when that login closes).
    void theSessionsEndStopsTheWork_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("sign-out") << false;
        QTest::newRow("lost sign-in") << true;
    }
    void theSessionsEndStopsTheWork()
    {
        QFETCH(bool, lost);
        PlayerFixture f;
        // Signing in before opening lets the logout below end a real session.
        AuthNotifier &auth = f.signedIn();
        auto page = f.open();
        QVERIFY(page->playing());
        QCoro::waitFor(lost ? auth.localLogout() : auth.logout());
        QVERIFY(spinUntil([&] { return !f.player().state().isPlaying; }));
        // The page stays on the stack, yet the work has stopped.
        QVERIFY(f.router().hasPage(page->pageKey()));
        QVERIFY(!page->playing());
    }

    void seeksOnceOnRelease()
    {
        PlayerFixture f;
        auto page = f.open();
        // Before any duration is reported, both the text and the slider sit at zero.
        QCOMPARE(page->durationText(), QStringLiteral("0:00"));
        QCOMPARE(page->sliderValue(), 0.0);
        f.backend->reportDuration(10s);
        // Dragging only moves the shown value: 0.5 of the 10 s duration reads 0:05, and no seek
        // reaches the backend.
        page->dragTo(0.3);
        page->dragTo(0.5);
        QCOMPARE(page->positionText(), QStringLiteral("0:05"));
        QCOMPARE(page->sliderValue(), 0.5);
        QCOMPARE(f.backend->calls.filter(QStringLiteral("seek")).size(), 0);
        // Releasing at 0.6 sends exactly one seek, 0.6 × 10000 ms = 6000 ms, and clears the drag
        // value.
        QCoro::waitFor(page->runDragEnd(0.6));
        QCOMPARE(f.backend->calls.filter(QStringLiteral("seek")), QStringList{QStringLiteral("seek:6000")});
        QVERIFY(!page->dragValue());
        QCOMPARE(page->durationText(), QStringLiteral("0:10"));
    }

    void noPlayableAudioPlaysNothing_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::newRow("none") << QString();
        // A file URL is treated as unplayable, just like having no URL at all.
        QTest::newRow("not a web address") << QStringLiteral("file:///etc/passwd");
    }
    void noPlayableAudioPlaysNothing()
    {
        QFETCH(QString, audio);
        PlayerFixture f;
        auto page = f.open(workWithAudio(audio));
        // Toggling play without audio neither sets a source nor starts playing.
        QVERIFY(!page->hasAudio());
        QCoro::waitFor(page->runTogglePlay());
        QVERIFY(f.backend->sources.isEmpty());
        QVERIFY(!page->playing());
    }

    void aPlayerFailureToasts()
    {
        PlayerFixture f;
        // The fake fails the next start with this message; the page shows a single toast and stays
        // not playing.
        f.backend->failNextStart = QStringLiteral("cannot open");
        auto page = f.open();
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("播放失败")});
        QVERIFY(!page->playing());
    }

    void anythingButAWorkShowsTheErrorPage_data()
    {
        QTest::addColumn<QVariant>("extra");
        QTest::newRow("text") << QVariant(QStringLiteral("w1"));
        // A map with param but no id is still rejected.
        QTest::newRow("map without id") << QVariant(QVariantMap{{QStringLiteral("param"), QVariantMap()}});
        QTest::newRow("nothing") << QVariant();
    }
    void anythingButAWorkShowsTheErrorPage()
    {
        QFETCH(QVariant, extra);
        PlayerFixture f;
        [[maybe_unused]] auto shown = f.router().pushNamed(QStringLiteral("workPlayer"), extra);
        // The router itself puts an error page on top, and no page state is built.
        QVERIFY(f.router().rootStack().last().isError);
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code.
QTEST_GUILESS_MAIN(TestWorkPlayer)
#include "test_work_player.moc"
