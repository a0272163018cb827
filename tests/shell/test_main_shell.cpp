/*
 * Tests MainShellState together with the router: start-up readiness of popups and a single update
 * check after the first frame, tab taps gated by sign-in that stop a playing preview, the centre
 * button, and the double back that leaves. It also checks Esc handling and how every way out waits
 * for work a page's leave started. ShellFixture overrides the login, toaster, exit and media
 * backend providers with recording objects. startShell puts the router on /home and a branch
 * before creating and starting the shell, as the boot does. Tests then act through the shell or
 * the router and check what was recorded.
 */
#include "features/shell/main_shell_state.h"
#include "shared/core/completer.h"
#include "shared/core/router.h"
#include "shared/popup/popup_manager.h"
#include "shared/services/music_player.h"
#include "support/app_fixture.h"
#include "support/fake_app_exit.h"
#include "support/fake_launchers.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"

// Lets QList<BackKey> be a QTest data column.
Q_DECLARE_METATYPE(BackKey)

namespace {

using namespace std::chrono_literals;

struct ShellFixture : AppFixture {
    std::shared_ptr<FakeLoginLauncher> login = std::make_shared<FakeLoginLauncher>();
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeAppExit> appExit = std::make_shared<FakeAppExit>();
    std::shared_ptr<FakeMediaPlayerBackend> media = std::make_shared<FakeMediaPlayerBackend>();
    std::unique_ptr<MainShellState> shell;

    ShellFixture()
    {
        container.overrideWith<LoginLauncher>(loginLauncherProvider, login);
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<AppExit>(appExitProvider, appExit);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, media);
    }
    // Destroys the shell at the start of teardown, before the recording services and the base
    // fixture's container it uses.
    ~ShellFixture() { shell.reset(); }

    Router &router() { return container.read(routerProvider); }

    // The shell on the home tab, as the boot leaves it.
    MainShellState &startShell(int tab = 0)
    {
        // The route and the branch are set before the shell exists, so start() sees the state the
        // boot leaves.
        router().go(QStringLiteral("/home"));
        router().goBranch(tab);
        shell = std::make_unique<MainShellState>();
        shell->setContainer(&container);
        shell->start();
        return *shell;
    }

    // A preview that is playing; the player's own calls so far are forgotten.
    void playPreview()
    {
        // The preview is awaited until it plays, then the recorded calls are cleared so
        // musicStopped sees only what follows.
        awaitTask(container.read(musicPlayerProvider).play(QStringLiteral("https://cdn.example/a.mp3")));
        media->calls.clear();
    }
    bool musicStopped() const { return media->calls.contains(QStringLiteral("stop")); }
};

} // namespace

class TestMainShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readiesPopupsAndChecksForUpdatesOnce()
    {
        ShellFixture f;
        const QString upgrade = QStringLiteral("/api/v1/config/upgrade");
        MainShellState &shell = f.startShell();
        // Before the home tab's queued popup check runs.
        QVERIFY(f.container.read(popupManagerProvider).isInitialized());
        QCOMPARE(f.service.count("GET", upgrade), 0);
        // A second afterFirstFrame adds nothing; the extra event round shows no later second
        // request.
        shell.afterFirstFrame();
        shell.afterFirstFrame();
        QVERIFY(spinUntil([&] { return f.service.count("GET", upgrade) == 1; }));
        QCoreApplication::processEvents();
        QCOMPARE(f.service.count("GET", upgrade), 1);
        // No log line reports the popup manager as uninitialised.
        QVERIFY(f.logLines.filter(QStringLiteral("PopupManager 未初始化")).isEmpty());
    }

    void aShellGoneBeforeItsFirstFrameChecksNothing()
    {
        ShellFixture f;
        f.startShell();
        // Destroying the shell before its first frame drops the check: ten event rounds make no
        // upgrade request.
        f.shell.reset();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(f.service.count("GET", QStringLiteral("/api/v1/config/upgrade")), 0);
    }

    void tabTaps_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("tap");
        QTest::addColumn<int>("shownTab");
        QTest::addColumn<bool>("loginOpened");
        QTest::addColumn<bool>("musicStopped");
        // Signed out, the works and device tabs open login instead, leaving the tab and the
        // preview as they were; the profile tab is shown and stops the music.
        QTest::newRow("signed out, works: login, tab and preview stay") << false << 0 << 1 << 0 << true << false;
        QTest::newRow("signed out, device: login") << false << 0 << 2 << 0 << true << false;
        QTest::newRow("signed out, profile: shown") << false << 0 << 3 << 3 << false << true;
        QTest::newRow("signed in, works: music stops") << true << 0 << 1 << 1 << false << true;
        QTest::newRow("signed in, device") << true << 3 << 2 << 2 << false << true;
        // Tapping the tab already shown changes nothing, so the preview plays on.
        QTest::newRow("current tab again: music plays on") << true << 1 << 1 << 1 << false << false;
    }
    void tabTaps()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, from);
        QFETCH(int, tap);
        QFETCH(int, shownTab);
        QFETCH(bool, loginOpened);
        QFETCH(bool, musicStopped);
        ShellFixture f;
        // The row sets the sign-in state before the shell starts.
        if (signedIn)
            f.signedIn();
        else
            f.startedAuth();
        MainShellState &shell = f.startShell(from);
        f.playPreview();

        shell.tapTab(tap);

        QCOMPARE(f.router().currentTab(), shownTab);
        QCOMPARE(shell.currentIndex(), shownTab);
        QCOMPARE(f.login->starts, loginOpened ? 1 : 0);
        QCOMPARE(f.musicStopped(), musicStopped);
    }

    // Every sign-in case but signed in counts as signed out, the start-up check included.
    void tabNeedsSignInBeforeTheCheckEnds()
    {
        ShellFixture f;
        // The refresh hangs and the stored access token is not a JWT, so sign-in never finishes
        // initialising.
        f.service.hang(QStringLiteral("/api/v1/auth/refresh-token"));
        f.storePair({QStringLiteral("not-a-jwt"), QStringLiteral("r")});
        MainShellState &shell = f.startShell();
        QVERIFY(!f.auth().isInitialized());
        // Still undecided, the tap counts as signed out: login opens and tab 0 stays.
        shell.tapTab(1);
        QCOMPARE(f.login->starts, 1);
        QCOMPARE(f.router().currentTab(), 0);
    }

    void centreButtonStopsMusicAndOpensAnEmptyEditor()
    {
        ShellFixture f;
        f.startedAuth();
        MainShellState &shell = f.startShell();
        f.playPreview();
        shell.tapCenter();
        QVERIFY(f.musicStopped());
        QCOMPARE(f.router().location(), QStringLiteral("/dubbing"));
        // The editor opens with no "extra" argument, i.e. empty.
        QVERIFY(!f.router().rootStack().last().args.value(QStringLiteral("extra")).isValid());
    }

    void doubleBackLeaves_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("leaves");
        // A second back 1.5 s after the first leaves; 2.5 s after it only shows the toast again.
        QTest::newRow("1.5 s apart: the application closes") << 1500 << true;
        QTest::newRow("2.5 s apart: the toast again") << 2500 << false;
    }
    void doubleBackLeaves()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, leaves);
        ShellFixture f;
        MainShellState &shell = f.startShell();

        // The first back is taken, shows the toast and arms the exit.
        QVERIFY(f.router().handleBack());
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("再次返回退出Miravo")});
        QVERIFY(shell.exitArmed());
        f.clock.advance(std::chrono::milliseconds(gapMs));
        QVERIFY(f.router().handleBack());

        // Leaving exits once with code 0 and shows no second toast; otherwise the second back
        // toasts again.
        QCOMPARE(f.appExit->codes, leaves ? QList<int>{0} : QList<int>{});
        QCOMPARE(f.toaster->texts.size(), leaves ? 1 : 2);
    }

    // Every way out of the application waits for the work a page's leave started (the unsaved
    // copy's save that 直接退出 began), says so, and goes once it has ended.
    void everyWayOutWaitsForWorkALeaveStarted_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("the window's close") << "close";
        QTest::newRow("back twice on the shell") << "double back";
    }
    void everyWayOutWaitsForWorkALeaveStarted()
    {
        QFETCH(QString, way);
        ShellFixture f;
        f.startShell();
        [[maybe_unused]] auto editor = f.router().pushNamed(QStringLiteral("dubbing"));
        QObject owner;
        auto save = Completer<bool>::create();
        // The guard always holds and accepts the leave, with work that waits on `save` and no text
        // of its own.
        f.router().setLeaveGuard(f.router().rootStack().last().key, &owner,
                                 {[] { return true; }, [save]() -> QCoro::Task<Router::LeaveAnswer> {
                                      co_return Router::LeaveAnswer{true, [save]() -> QCoro::Task<> {
                                                                        co_await save->wait();
                                                                    },
                                                                    {}};
                                  }});
        int closes = 0;
        QObject::connect(&f.router(), &Router::closeWindow, &owner, [&] { ++closes; });
        // Back leaves the editor at once while the save keeps running.
        QVERIFY(f.router().handleBack());
        QVERIFY(spinUntil([&] { return f.router().location() == QLatin1String("/home"); }));

        if (way == QLatin1String("close")) {
            // The close is intercepted rather than let through while the save runs.
            QVERIFY(f.router().interceptWindowClose());
        } else {
            // The first back arms the exit and the second takes it.
            QVERIFY(f.router().handleBack());
            QVERIFY(f.router().handleBack());
        }
        QVERIFY(f.router().isClosingWindow());
        // The answer gave no text, yet the router shows the saving text while it waits.
        QCOMPARE(f.router().closingWindowText(), QStringLiteral("正在保存…"));
        QCoreApplication::processEvents();
        QCOMPARE(closes, 0);
        QVERIFY(f.appExit->codes.isEmpty());

        // Once the save ends the window closes once and the closing state clears; AppExit is not
        // used on either way.
        save->complete(true);
        QVERIFY(spinUntil([&] { return closes == 1; }));
        QVERIFY(!f.router().isClosingWindow());
        QVERIFY(f.appExit->codes.isEmpty()); // the window's close ends the run
    }

    // Esc is the dismiss key: on the shell's own page it neither arms nor takes the exit, also
    // between two full back requests; it still closes a page above the shell.
    void escapeNeverLeaves_data()
    {
        QTest::addColumn<QList<BackKey>>("keys");
        QTest::addColumn<int>("toasts");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("Esc twice") << QList<BackKey>{BackKey::dismiss, BackKey::dismiss} << 0 << false;
        QTest::newRow("back, then Esc") << QList<BackKey>{BackKey::back, BackKey::dismiss} << 1 << false;
        QTest::newRow("Esc, back, back") << QList<BackKey>{BackKey::dismiss, BackKey::back, BackKey::back} << 1 << true;
    }
    void escapeNeverLeaves()
    {
        QFETCH(QList<BackKey>, keys);
        QFETCH(int, toasts);
        QFETCH(bool, leaves);
        ShellFixture f;
        f.startShell();
        for (BackKey key : keys)
            QCOMPARE(f.router().handleBack(key), key == BackKey::back);
        QCOMPARE(f.toaster->texts.size(), toasts);
        QCOMPARE(f.appExit->codes, leaves ? QList<int>{0} : QList<int>{});

        [[maybe_unused]] auto settings = f.router().pushNamed(QStringLiteral("settings"));
        // Above the shell, Esc does close the settings page and return to /home.
        QVERIFY(f.router().handleBack(BackKey::dismiss));
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
    }

    // Pages above the shell take the back request first; the shell's count starts afresh.
    void backClosesPagesAboveTheShellFirst()
    {
        ShellFixture f;
        f.startShell();
        [[maybe_unused]] auto settings = f.router().pushNamed(QStringLiteral("settings"));
        // Back closes the settings page without toasting or exiting.
        QVERIFY(f.router().handleBack());
        QCOMPARE(f.router().location(), QStringLiteral("/home"));
        QVERIFY(f.toaster->texts.isEmpty());
        QVERIFY(f.appExit->codes.isEmpty());
    }

    void leavingTheShellStopsTheMusic()
    {
        ShellFixture f;
        f.startShell();
        f.playPreview();
        // Destroying the shell stops the preview.
        f.shell.reset();
        QVERIFY(f.musicStopped());
    }
};

// Runs with a full application object.
QTEST_MAIN(TestMainShell)
#include "test_main_shell.moc"
