/*
 * Checks that a page's held activity ends however the user leaves it. Each data row opens one of
 * three pages through the root view harness, either starting a preview on the shared music player
 * or hanging the upload's sign request so its progress dialog stays up. It then leaves the page by
 * one of eight ways and checks that nothing plays, that no progress dialog remains, and that the
 * root stack can be walked back to a single page. `initTestCase` starts the harness once. `init`
 * then resets every row to a signed-in `/home` with the player stopped, so rows do not depend on
 * each other's order.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/music/pages/upload_local_music_page_state.h"
#include "features/template/pages/template_page_state.h"
#include "features/template/pages/template_search_page_state.h"
#include "shared/core/api_client.h"
#include "shared/core/router.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/music_player.h"
#include "support/clock_pump.h"
#include "support/fake_media_player_backend.h"
#include "support/manual_clock.h"
#include "ui/fast_animations.h"
#include "ui/root_view_harness.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
// Searches depth-first: the item's direct children first, then each child item in turn, returning
// the first match. A null item, or no match anywhere, gives null.
template<typename State>
State *letGoStateIn(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (auto *state = item->findChild<State *>(QString(), Qt::FindDirectChildrenOnly))
        return state;
    for (QQuickItem *child : item->childItems()) {
        if (State *state = letGoStateIn<State>(child))
            return state;
    }
    return nullptr;
}
} // namespace

// What a page holds while the user is on it (a playing preview, the upload's progress dialog that
// refuses back) ends with the page, whatever the way out: nothing plays, no dialog of the page
// stays, and the page the user then sees can be left by the same keys.
class TestPagesLetGo : public QObject {
    Q_OBJECT

    ManualClock m_clock;
    RootViewHarness m_harness{&m_clock};
    FastAnimations m_animations{8};
    // Injected into the container by the `beforeMount` hook set in `initTestCase`, in place of the
    // real media player backend.
    std::shared_ptr<FakeMediaPlayerBackend> m_player = std::make_shared<FakeMediaPlayerBackend>();

    Router &router() { return m_harness.router(); }
    bool busy() { return m_harness.routerView()->property("busy").toBool(); }
    bool playing() { return m_harness.container->read(musicPlayerProvider).state().isPlaying; }
    // Looked up afresh on every call, because the upload page may have been replaced or closed;
    // gives null when no upload page is in the window.
    UploadLocalMusicPageState *upload() { return letGoStateIn<UploadLocalMusicPageState>(m_harness.window->contentItem()); }

    // Any way other than "Esc" and "Alt+Left" becomes a back-button click at the window's centre,
    // so "mouse back" lands here.
    void back(const QString &way)
    {
        QQuickWindow *window = m_harness.window;
        if (way == QLatin1String("Esc")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (way == QLatin1String("Alt+Left")) {
            QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        } else {
            const QPoint centre(window->width() / 2, window->height() / 2);
            QTest::mouseClick(window, Qt::BackButton, Qt::NoModifier, centre);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_harness.addSampleRoutes();
        // Assigned before `start()`, so the fake backend is already overridden when the view
        // mounts.
        m_harness.beforeMount = [this](ProviderContainer &c) {
            c.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, m_player);
        };
        QVERIFY(m_harness.start());
        m_harness.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_harness.window));
        m_animations.install();
    }

    void init()
    {
        m_harness.service.delayAll(0);
        // A previous row that signed out or lost its session leaves the user signed out, so sign
        // in again only when needed.
        if (!m_harness.container->read(authProvider).isAuthenticated())
            QVERIFY(m_harness.signIn());
        m_harness.go(QStringLiteral("/home"));
        QTRY_VERIFY(!busy());
        // Stops any preview left over from the previous row; otherwise `playing()` could already
        // be true.
        QCoro::waitFor(m_harness.container->read(musicPlayerProvider).stop());
    }

    void whatAPageHoldsEndsWithIt_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("way");
        const QStringList ways{QStringLiteral("back arrow"), QStringLiteral("Esc"),      QStringLiteral("Alt+Left"),
                               QStringLiteral("mouse back"), QStringLiteral("a tab"),    QStringLiteral("replaced"),
                               QStringLiteral("sign-out"),   QStringLiteral("lost session")};
        for (const char *page : {"template preview", "template search preview", "upload progress"}) {
            for (const QString &way : ways) {
                // The template pages show the same to a signed-out user: the end of a session does
                // not take them away.
                const bool sessionEnds = way == QLatin1String("sign-out") || way == QLatin1String("lost session");
                // The template pages skip both session-ending ways. That leaves 6 rows for each
                // template page and all 8 for upload, 20 rows in all.
                if (sessionEnds && QByteArray(page).startsWith("template"))
                    continue;
                QTest::addRow("%s, %s", page, qPrintable(way)) << QString::fromLatin1(page) << way;
            }
        }
    }
    void whatAPageHoldsEndsWithIt()
    {
        QFETCH(QString, page);
        QFETCH(QString, way);
        const bool uploading = page == QLatin1String("upload progress");
        const QString route = uploading ? QStringLiteral("uploadMusic")
                              : page == QLatin1String("template preview") ? QStringLiteral("templates")
                                                                          : QStringLiteral("templateSearch");
        QVERIFY(m_harness.openSampleRoute(route));
        QTRY_VERIFY(!busy());
        // Key of the page on top. It is compared after a refused back request, and handed to
        // `pushReplacementNamed` for the "replaced" way.
        const quint64 held = router().rootStack().last().key;
        if (uploading) {
            UploadLocalMusicPageState *state = nullptr;
            // Advances the manual clock in 100 ms steps for up to 10 s, until the upload page
            // state exists and reports it can upload.
            QVERIFY(settleWithEvents(m_clock, [&] { return (state = upload()) && state->canUpload(); }, 10s, 100ms));
            // Leaves the sign request unanswered, so the upload stays in progress and its dialog
            // stays shown.
            m_harness.service.hang(QStringLiteral("/api/v1/upload/sign"));
            state->upload();
            QTRY_VERIFY(state->progressShown());
        } else {
            // What a card's 试听 does.
            const QString audio = m_harness.service.baseUrl().toString() + QStringLiteral("/static/audio/music_1.mp3");
            [[maybe_unused]] auto starting = m_harness.container->read(musicPlayerProvider).play(audio);
            QTRY_VERIFY(playing());
        }

        const bool backWay = way == QLatin1String("back arrow") || way == QLatin1String("Esc")
                             || way == QLatin1String("Alt+Left") || way == QLatin1String("mouse back");
        // "back arrow" goes through the page state's own control: the upload page's `back`, the
        // search page's `cancel`, or the template page's `back`.
        if (way == QLatin1String("back arrow")) {
            if (uploading)
                upload()->back();
            else if (auto *search = letGoStateIn<TemplateSearchPageState>(m_harness.currentRootPage()))
                search->cancel();
            else
                letGoStateIn<TemplatePageState>(m_harness.currentRootPage())->back();
        } else if (backWay) {
            back(way);
        } else if (way == QLatin1String("a tab")) {
            router().go(QStringLiteral("/profile"));
        } else if (way == QLatin1String("replaced")) {
            [[maybe_unused]] auto replacing = router().pushReplacementNamed(held, QStringLiteral("help"));
        } else if (way == QLatin1String("sign-out")) {
            QCoro::waitFor(m_harness.container->read(authProvider).logout());
        } else {
            Q_EMIT m_harness.container->read(apiClientProvider).sessionInvalid();
        }
        QTRY_VERIFY(!busy());
        // Runs work posted while the router finished, such as closing dialogs, before anything is
        // checked.
        QCoreApplication::processEvents();

        if (uploading && backWay) {
            // The progress dialog refuses every back request while it shows over its page.
            QCOMPARE(router().rootStack().last().key, held);
            QVERIFY(upload()->progressShown());
            m_harness.service.clearFaults(QStringLiteral("/api/v1/upload/sign"));
            return;
        }
        // Clears the hang before the checks below, so later rows get answers from the sign route
        // again.
        m_harness.service.clearFaults(QStringLiteral("/api/v1/upload/sign"));
        QVERIFY(!playing());
        if (UploadLocalMusicPageState *state = upload())
            QVERIFY(!state->progressShown());
        // The page the user now sees goes by the same keys (the login a lost sign-in opened, the
        // page beneath it); the shell's own page takes back to arm its exit instead.
        for (int left = 0; left < 3 && router().rootStack().size() > 1; ++left) {
            const quint64 top = router().rootStack().last().key;
            back(backWay && way != QLatin1String("back arrow") ? way : QStringLiteral("Esc"));
            // On failure, prints the router's location to show which page refused to go.
            QTRY_VERIFY2(router().rootStack().last().key != top, qPrintable(router().location()));
            QTRY_VERIFY(!busy());
        }
        QCOMPARE(router().rootStack().size(), 1);
    }
};

// Builds the test's `main`, which creates the application and runs every slot in the declared
// order.
QTEST_MAIN(TestPagesLetGo)
#include "test_pages_let_go.moc"
