/*
 * Tests the music picker page: they open its State on the router and check what the picker answers
 * its caller, how category pages load and append, the search delay, the user tab's views,
 * deletion, upload and restored scroll offsets. MusicPickerFixture swaps in the toaster, dialog
 * and media backend, starts auth and goes to /home. open then pushes the "musicPicker" route
 * before it builds and attaches the State. Tests read results from the route's answer, the
 * router's top entry, the GET log counted by requests, and model or page signals caught by
 * QSignalSpy. Timed behaviour moves only when f.clock is advanced, followed by spinUntil or
 * pumpEvents.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/dubbing/models/select_music_result.h"
#include "features/music/pages/select_music_page_state.h"
#include "features/music/providers/music_catalogue.h"
#include "features/music/providers/user_music_notifier.h"
#include "shared/core/router.h"
#include "shared/services/dialog_service.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/music_player.h"
#include "shared/services/toaster.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_media_player_backend.h"
#include "support/fake_toaster.h"

#include <QSignalSpy>

namespace {
const QString kPickerUserBgmPath = QStringLiteral("/api/v1/user-bgm");
const QString kPickerBgmPath = QStringLiteral("/api/v1/bgm");
// seedUserTracks files tracks under this key in catalogue->userBgm. The tests expect those tracks
// after signedIn, so the key has to match the user the fixture signs in.
const QString kPickerUser = QStringLiteral("u13800000000");

// The music picker's State on the router's page, against the seeded stand-in catalogue (five
// music categories, the first with 45 tracks), with fake dialogs, toasts and player.
struct MusicPickerFixture : AppFixture {
    // The routes are registered on the fixture's service as a member initialiser, so they exist
    // before the constructor body seeds the catalogue.
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeMediaPlayerBackend> backend = std::make_shared<FakeMediaPlayerBackend>();

    // The overrides are installed before auth starts and before the router navigates, so providers
    // read after this point get the fixture's toaster, dialogs and backend.
    MusicPickerFixture()
    {
        catalogue->seedSamples();
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, backend);
        startedAuth();
        router().go(QStringLiteral("/home"));
    }
    Router &router() { return container.read(routerProvider); }
    // Gives the name of the last entry on the root stack, or an empty string when that entry has
    // no name. Tests compare it with route names to see whether the picker is still on top.
    QString top() { return router().rootStack().last().name.value_or(QString()); }
    SelectMusicUiStateNotifier &remembered() { return container.read(selectMusicUiStateProvider); }
    UserMusicNotifier &userMusic() { return container.read(userMusicProvider); }
    MusicPlayer &player() { return container.read(musicPlayerProvider); }

    // Appends tracks, so repeated calls add up. For example, count 3 adds ids ub1, ub2 and ub3
    // named 我的音乐1 to 我的音乐3, all with the same audio path.
    void seedUserTracks(int count)
    {
        QList<QJsonObject> &tracks = catalogue->userBgm[kPickerUser];
        for (int i = 0; i < count; ++i)
            tracks.append(QJsonObject{{"id", QStringLiteral("ub%1").arg(i + 1)},
                                      {"name", QStringLiteral("我的音乐%1").arg(i + 1)},
                                      {"audio_url", QStringLiteral("/static/audio/music_1.mp3")}});
    }
    // Counts the GET requests to path. With an empty key every request counts. Otherwise the query
    // value must equal value exactly, so keyword "  " does not match "轻快". The bool from the test
    // is added as 0 or 1.
    int requests(const QString &path, const QString &key = {}, const QString &value = {})
    {
        int count = 0;
        for (const FakeRequest &request : service.requests("GET", path))
            count += key.isEmpty() || request.queryValue(key) == value;
        return count;
    }

    // The route is pushed before the State is attached, so the State mounts onto the picker's
    // page. The pushed task is moved into *result only when the caller asks for it, so that caller
    // can await the picker's answer.
    std::unique_ptr<SelectMusicPageState> open(QCoro::Task<QVariant> *result = nullptr)
    {
        auto pushed = router().pushNamed(QStringLiteral("musicPicker"));
        if (result)
            *result = std::move(pushed);
        auto state = std::make_unique<SelectMusicPageState>();
        state->setContainer(&container);
        state->attach();
        return state;
    }
    // Opens the page and waits for the first category's page.
    std::unique_ptr<SelectMusicPageState> openWithTracks(QCoro::Task<QVariant> *result = nullptr)
    {
        auto page = open(result);
        // It waits until the featured area shows the pager and the first category, bc1, shows a
        // list. If that never happens, qFatal ends the whole run instead of letting later checks
        // fail on an empty page.
        if (!spinUntil([&] {
                return page->featuredView() == SelectMusicPageState::Pager
                    && page->categoryTracks(QStringLiteral("bc1"))->view() == MusicTrackList::List;
            }))
            qFatal("the featured list did not load");
        return page;
    }
    // The play call is awaited so the preview is playing before the test acts. The later isPlaying
    // checks can then show that closing or deleting stopped it.
    void playSomething()
    {
        awaitTask(player().play(service.url("/static/audio/music_1.mp3").toString()));
    }
};
} // namespace

class TestMusicPickerPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The featured row chooses index 1 of bc1, whose name is 轻快音乐2. The remove row answers with an
    // empty name. The back row gives no answer at all.
    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("name");
        QTest::newRow("featured track") << "featured" << true << "轻快音乐2";
        QTest::newRow("remove the music") << "remove" << true << "";
        QTest::newRow("back") << "back" << false << "";
    }
    // Each row starts a preview first, so the isPlaying check covers every way of closing. The
    // last check ties the two empties together: the remove answer has no name and no audio URL,
    // and a chosen track has both.
    void answers()
    {
        QFETCH(QString, action);
        QFETCH(bool, answered);
        QFETCH(QString, name);
        MusicPickerFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.openWithTracks(&result);
        f.playSomething();
        if (action == QLatin1String("featured"))
            page->chooseFeatured(QStringLiteral("bc1"), 1);
        else if (action == QLatin1String("remove"))
            page->removeMusic();
        else
            page->back();
        const QVariant answer = awaitTask(result);
        QVERIFY(f.top() != QLatin1String("musicPicker"));
        QVERIFY(!f.player().state().isPlaying); // closing stops the preview
        QCOMPARE(answer.isValid(), answered);
        if (!answered)
            return;
        // The meta type is checked before value<>, so a wrong answer type fails here instead of
        // producing a default-built result.
        QCOMPARE(answer.metaType(), QMetaType::fromType<SelectMusicResult>());
        const SelectMusicResult chosen = answer.value<SelectMusicResult>();
        QCOMPARE(chosen.name, name);
        QCOMPARE(chosen.audioUrl.isEmpty(), name.isEmpty());
    }

    void openingSelectsTheFirstCategoryAndPagesAppend()
    {
        MusicPickerFixture f;
        auto page = f.openWithTracks();
        QCOMPARE(page->selectedIndex(), 0);
        QCOMPARE(page->categories().size(), 5);
        MusicTrackList *list = page->categoryTracks(QStringLiteral("bc1"));
        // The first page of bc1 holds 20 rows. One loadMore brings it to 40 through a single
        // rowsInserted and no modelReset, so the rows already shown are kept in place.
        QCOMPARE(list->rows()->rowCount(), 20);
        QSignalSpy inserted(list->rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(list->rows(), &QAbstractItemModel::modelReset);
        awaitTask(list->loadMore());
        QCOMPARE(list->rows()->rowCount(), 40);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);
        // A category tap selects it and moves the strip and the pager; a swipe only the strip.
        QSignalSpy strip(page.get(), &SelectMusicPageState::centreStrip);
        QSignalSpy pager(page.get(), &SelectMusicPageState::moveCategoryPager);
        // Tapping bc3 selects index 2 and emits both centreStrip and moveCategoryPager. An
        // accepted swipe emits only centreStrip. That is why the counts end at two strip moves and
        // one pager move.
        page->tapCategory(QStringLiteral("bc3"));
        QCOMPARE(page->selectedIndex(), 2);
        QCOMPARE(pager.size(), 1);
        page->setPagerMoving(true);
        page->categorySwiped(1); // reported during the page's own move: ignored
        QCOMPARE(page->selectedIndex(), 2);
        page->setPagerMoving(false);
        page->categorySwiped(1);
        QCOMPARE(page->selectedIndex(), 1);
        QCOMPARE(strip.size(), 2);
        QCOMPARE(pager.size(), 1);
        // Only five categories exist, so index 9 is ignored and the selection stays at 1.
        page->categorySwiped(9); // outside the list
        QCOMPARE(page->selectedIndex(), 1);
    }

    void stripCentring_data()
    {
        // The middle row traces the expected formula with a viewport of 400: 6 × 90 − 200 + 45 =
        // 385. Index 1 gives −65, which is clamped to 0. Index 9 gives 655, which is clamped to
        // the extent of 300.
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("extent");
        QTest::addColumn<double>("target");
        QTest::newRow("start clamps at 0") << 1 << 500.0 << 0.0;
        QTest::newRow("middle") << 6 << 500.0 << 6 * 90.0 - 200 + 45;
        QTest::newRow("end clamps at the extent") << 9 << 300.0 << 300.0;
    }
    void stripCentring()
    {
        QFETCH(int, index);
        QFETCH(double, extent);
        QFETCH(double, target);
        QCOMPARE(SelectMusicPageState::stripTarget(index, 400, extent), target);
    }

    void searchFieldRules()
    {
        MusicPickerFixture f;
        auto page = f.openWithTracks();
        // Blanks keep the strip and show no close icon, yet the search runs for them.
        page->setSearchText(QStringLiteral("  "));
        QVERIFY(page->stripShown());
        QVERIFY(!page->clearShown());
        // The search waits 500 ms after the last change. At 499 ms nothing has been sent, and at
        // 500 ms exactly one request is sent. The blank keyword is sent as it was typed, without
        // trimming.
        f.clock.advance(std::chrono::milliseconds(499));
        QCOMPARE(f.requests(kPickerBgmPath, QStringLiteral("keyword"), QStringLiteral("  ")), 0);
        f.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(spinUntil([&] { return f.requests(kPickerBgmPath, QStringLiteral("keyword"), QStringLiteral("  ")) == 1; }));
        // A real text hides the strip at once; the results come 500 ms after the last key.
        page->setSearchText(QStringLiteral("轻"));
        page->setSearchText(QStringLiteral("轻快"));
        QVERIFY(!page->stripShown());
        QVERIFY(page->clearShown());
        f.clock.advance(std::chrono::milliseconds(500));
        QVERIFY(spinUntil([&] { return page->searchTracks().view() == MusicTrackList::List; }));
        QCOMPARE(page->featuredView(), int(SelectMusicPageState::Searching));
        QCOMPARE(f.requests(kPickerBgmPath, QStringLiteral("keyword"), QStringLiteral("轻")), 0);
        // Choosing a search result answers the picker and closes it, just as a featured choice
        // does.
        page->chooseSearched(0);
        QVERIFY(f.top() != QLatin1String("musicPicker"));
    }

    // The category pages stay until the search starts: a swipe in the pause after typing moves
    // to that category and the search still comes when the pause ends.
    void aSwipeInTheTypingPauseKeepsTheSearch()
    {
        MusicPickerFixture f;
        auto page = f.openWithTracks();
        page->setSearchText(QStringLiteral("轻快"));
        // The swipe comes 300 ms into the 500 ms wait. It moves the shared featuredMusicUiProvider
        // to bc2 while the pager is still shown.
        f.clock.advance(std::chrono::milliseconds(300));
        page->categorySwiped(1);
        QCOMPARE(f.container.read(featuredMusicUiProvider).state().selectedCategoryId, std::optional<QString>("bc2"));
        QCOMPARE(page->featuredView(), int(SelectMusicPageState::Pager));
        // These 200 ms complete the original 500 ms, so the swipe did not restart the search
        // timer. A single 轻快 request is sent.
        f.clock.advance(std::chrono::milliseconds(200));
        QVERIFY(spinUntil([&] { return page->searchTracks().view() == MusicTrackList::List; }));
        QCOMPARE(page->featuredView(), int(SelectMusicPageState::Searching));
        QCOMPARE(f.requests(kPickerBgmPath, QStringLiteral("keyword"), QStringLiteral("轻快")), 1);
    }

    void clearingEmptiesTheFieldAndEndsTheSearch()
    {
        MusicPickerFixture f;
        auto page = f.openWithTracks();
        QSignalSpy cleared(page.get(), &SelectMusicPageState::searchFieldCleared);
        // A keyword with no matches gives the Empty view, and the page still counts as Searching.
        // Only clearSearch brings the pager back, with a single searchFieldCleared signal.
        page->setSearchText(QStringLiteral("无此音乐"));
        f.clock.advance(std::chrono::milliseconds(500));
        QVERIFY(spinUntil([&] { return page->searchTracks().view() == MusicTrackList::Empty; }));
        QCOMPARE(page->featuredView(), int(SelectMusicPageState::Searching));
        page->clearSearch();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(page->searchText(), QString());
        QCOMPARE(page->featuredView(), int(SelectMusicPageState::Pager));
    }

    void signedOutOnTheRememberedUserTab()
    {
        MusicPickerFixture f;
        // The remembered tab index decides which tab the page opens on.
        f.remembered().setMainTabIndex(1);
        auto page = f.open();
        QCOMPARE(page->currentTab(), 1);
        QCOMPARE(page->userView(), int(SelectMusicPageState::UserSignInNeeded));
        QVERIFY(!page->chromeShown()); // no search box, no bottom bar
        // At position 0.6 the current tab is still 1, so the chrome stays hidden. Only 0 shows it
        // and writes tab 0 back to the remembered state.
        page->setPagePosition(0.6); // the featured tab is not current yet
        QVERIFY(!page->chromeShown());
        page->setPagePosition(0);
        QVERIFY(page->chromeShown());
        QCOMPARE(f.remembered().state().mainTabIndex, 0);
        // While signed out, the user tab never asks for the user's music.
        QCOMPARE(f.requests(kPickerUserBgmPath), 0);
    }

    void signInAndOutWhileOpen()
    {
        MusicPickerFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.openWithTracks(&result);
        // These baselines are taken after the first load, so the later checks measure only the
        // reload that signing in causes: one more categories request and one more first page for
        // bc1.
        const int categoryLoads = f.requests(QStringLiteral("/api/v1/bgm/categories"));
        const int firstPages = f.requests(kPickerBgmPath, QStringLiteral("category_id"), QStringLiteral("bc1"));
        f.seedUserTracks(3);
        f.signedIn();
        // Categories, every category list and the user's list are loaded again.
        QVERIFY(spinUntil([&] { return f.userMusic().state().bgmList.size() == 3; }));
        QVERIFY(spinUntil([&] {
            return f.requests(kPickerBgmPath, QStringLiteral("category_id"), QStringLiteral("bc1")) == firstPages + 1
                && page->categoryTracks(QStringLiteral("bc1"))->view() == MusicTrackList::List;
        }));
        QCOMPARE(f.requests(QStringLiteral("/api/v1/bgm/categories")), categoryLoads + 1);
        QCOMPARE(page->userModel().rowCount(), 3);
        // Signing out elsewhere closes the page without an answer.
        awaitTask(f.auth().logout());
        QVERIFY(!awaitTask(result).isValid());
        QVERIFY(f.top() != QLatin1String("musicPicker"));
    }

    void movingToTheUserTabLoadsOnlyAnEmptyList()
    {
        MusicPickerFixture f;
        f.seedUserTracks(2);
        f.signedIn();
        auto page = f.openWithTracks();
        QCOMPARE(f.requests(kPickerUserBgmPath), 0);
        // Position 0.6 already makes tab 1 current but sends no request. The list is loaded only
        // once the position settles at 1.
        page->setPagePosition(0.6);
        QCOMPARE(page->currentTab(), 1);
        QCOMPARE(f.requests(kPickerUserBgmPath), 0); // only a settled page counts
        page->setPagePosition(1);
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserList; }));
        // Leaving and coming back while the list already has rows sends nothing new, so the count
        // stays at 1.
        page->setPagePosition(0);
        page->setPagePosition(1);
        pumpEvents();
        QCOMPARE(f.requests(kPickerUserBgmPath), 1);
        QCOMPARE(f.remembered().state().mainTabIndex, 1);
        // "精选音乐" tapped on this tab clears its search, empty or not: the list loads again.
        QSignalSpy animate(page.get(), &SelectMusicPageState::animateToTab);
        // Tapping the featured segment from the user tab asks the view to animate to tab 0 and
        // clears the user search. That reloads the list, so the request count becomes 2.
        page->tapSegment(0);
        QCOMPARE(animate.size(), 1);
        QCOMPARE(animate.first().first().toInt(), 0);
        QVERIFY(spinUntil([&] { return f.requests(kPickerUserBgmPath) == 2; }));
    }

    void userViews()
    {
        MusicPickerFixture f;
        f.signedIn();
        f.remembered().setMainTabIndex(1);
        auto page = f.open();
        // With no tracks seeded, the view goes from Loading to Empty. A keyword then gives
        // NoResults.
        QCOMPARE(page->userView(), int(SelectMusicPageState::UserLoading));
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserEmpty; }));
        QVERIFY(page->chromeShown());
        page->setSearchText(QStringLiteral("晚风"));
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserNoResults; }));
        // The failure applies to the next GET only. The reload started by clearSearch shows the
        // error text from the response, and retryUser then succeeds with Empty.
        f.service.failNext("GET", kPickerUserBgmPath, 500, "internal_server_error", QStringLiteral("加载失败"));
        page->clearSearch();
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserError; }));
        QCOMPARE(page->userError(), QStringLiteral("加载失败"));
        page->retryUser();
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserEmpty; }));
    }

    void userListAppendsAndChooses()
    {
        MusicPickerFixture f;
        f.seedUserTracks(25);
        f.signedIn();
        f.remembered().setMainTabIndex(1);
        QCoro::Task<QVariant> result;
        auto page = f.open(&result);
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserList; }));
        // With 25 tracks the first page holds 20 rows and the footer is hidden. loadMore inserts
        // rows 20 to 24 in one rowsInserted, and after that last short page the footer shows.
        QCOMPARE(page->userModel().rowCount(), 20);
        QVERIFY(!page->userFooterShown());
        QSignalSpy inserted(page->userRows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(page->userRows(), &QAbstractItemModel::modelReset);
        awaitTask(page->loadMore());
        QCOMPARE(page->userModel().rowCount(), 25);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 20);
        QCOMPARE(inserted.first().at(2).toInt(), 24);
        QCOMPARE(reset.size(), 0);
        QVERIFY(page->userFooterShown());
        // Row 24 is the 25th seeded track. Its audio URL is checked only by its ending because the
        // answer carries a full URL.
        page->chooseUser(24);
        const SelectMusicResult chosen = awaitTask(result).value<SelectMusicResult>();
        QCOMPARE(chosen.name, QStringLiteral("我的音乐25"));
        QVERIFY(chosen.audioUrl.endsWith(QLatin1String("/static/audio/music_1.mp3")));
    }

    void deleteStopsThePreviewFirstAndRemovesTheRowById()
    {
        MusicPickerFixture f;
        f.seedUserTracks(3);
        f.signedIn();
        f.remembered().setMainTabIndex(1);
        auto page = f.open();
        QVERIFY(spinUntil([&] { return page->userModel().rowCount() == 3; }));
        f.playSomething();
        // This starts as true, so the check fails if no DELETE ever arrives. The connection uses
        // the page as its context, which ends it when the page is destroyed.
        bool playingAtDelete = true;
        QObject::connect(&f.service, &FakeService::requestReceived, page.get(), [&](const FakeRequest &request) {
            if (request.method == "DELETE")
                playingAtDelete = f.player().state().isPlaying;
        });
        QSignalSpy removed(page->userRows(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(page->userRows(), &QAbstractItemModel::modelReset);
        // The queued true confirms the dialog, whose content is 是否删除 followed by the track name.
        // The preview has to be stopped before the DELETE request is sent.
        f.dialogs->answerNext(QVariant(true));
        QCoro::Task<> deleting = page->deleteTrack(QStringLiteral("ub2"), QStringLiteral("我的音乐2"));
        QVERIFY(spinUntil([&] { return deleting.isReady(); }));
        QCOMPARE(f.dialogs->shown.size(), 1);
        const QVariantMap dialog = f.dialogs->shown.first().args;
        QCOMPARE(dialog.value("content").toString(), QStringLiteral("是否删除我的音乐2"));
        QVERIFY(!playingAtDelete);
        // The row is removed by id. ub2 goes, ub3 moves to index 1, and this happens through one
        // rowsRemoved with no reset and no toast.
        QCOMPARE(page->userModel().rowCount(), 2);
        QCOMPARE(page->userModel().rows().at(1).id, QStringLiteral("ub3"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(reset.size(), 0);
        QVERIFY(f.toaster->snackBars.isEmpty());
    }

    void declinedOrFailedDeletion()
    {
        MusicPickerFixture f;
        f.seedUserTracks(2);
        f.signedIn();
        f.remembered().setMainTabIndex(1);
        auto page = f.open();
        QVERIFY(spinUntil([&] { return page->userModel().rowCount() == 2; }));
        f.playSomething();
        // A declined dialog sends no DELETE and leaves the preview playing.
        f.dialogs->answerNext(QVariant(false));
        QCoro::Task<> declined = page->deleteTrack(QStringLiteral("ub1"), QStringLiteral("我的音乐1"));
        QVERIFY(spinUntil([&] { return declined.isReady(); }));
        QVERIFY(f.player().state().isPlaying); // the preview is left alone
        QCOMPARE(f.service.requests("DELETE", kPickerUserBgmPath + QStringLiteral("/ub1")).size(), 0);
        // A failed DELETE shows a single retry toast and keeps both rows.
        f.service.failNext("DELETE", kPickerUserBgmPath + QStringLiteral("/ub1"), 500, "internal_server_error");
        f.dialogs->answerNext(QVariant(true));
        QCoro::Task<> failing = page->deleteTrack(QStringLiteral("ub1"), QStringLiteral("我的音乐1"));
        QVERIFY(spinUntil([&] { return failing.isReady(); }));
        QCOMPARE(f.toaster->snackBars, QStringList{QStringLiteral("删除失败，请重试")});
        QCOMPARE(page->userModel().rowCount(), 2);
    }

    void uploadReturningTrueRefreshesTheList()
    {
        MusicPickerFixture f;
        f.signedIn();
        f.remembered().setMainTabIndex(1);
        auto page = f.open();
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserEmpty; }));
        // upload pushes the upload route and waits for its answer. An answer of true reloads the
        // user list, which turns Empty into List because one track was seeded in the meantime.
        QCoro::Task<> uploading = page->upload();
        QCOMPARE(f.top(), QStringLiteral("uploadMusic"));
        f.seedUserTracks(1);
        f.router().pop(QVariant(true));
        QVERIFY(spinUntil([&] { return page->userView() == SelectMusicPageState::UserList; }));
        QVERIFY(uploading.isReady());
        // Any other answer changes nothing.
        QCoro::Task<> again = page->upload();
        // A pop without a value sends no request. The total of 2 is the first load plus the reload
        // after true.
        f.router().pop();
        pumpEvents();
        QCOMPARE(f.requests(kPickerUserBgmPath), 2);
    }

    void offsetsAreRestoredOnce()
    {
        MusicPickerFixture f;
        // The featured offset is remembered for the selected category only, bc2. It can be taken
        // once, and after that, like any other category, it returns −1.
        f.container.read(featuredMusicUiProvider).selectCategory(QStringLiteral("bc2"));
        f.remembered().setFeaturedScrollOffset(300);
        f.remembered().setUserScrollOffset(150);
        auto page = f.open();
        // The spy is created after open, yet it still catches the signal because restoreUserOffset
        // is emitted 100 ms later. It is emitted exactly once with 150, even after another 500 ms.
        QSignalSpy userOffset(page.get(), &SelectMusicPageState::restoreUserOffset);
        QCOMPARE(page->takeFeaturedOffset(QStringLiteral("bc1")), -1.0);
        QCOMPARE(page->takeFeaturedOffset(QStringLiteral("bc2")), 300.0);
        QCOMPARE(page->takeFeaturedOffset(QStringLiteral("bc2")), -1.0);
        f.clock.advance(std::chrono::milliseconds(99));
        pumpEvents();
        QCOMPARE(userOffset.size(), 0);
        f.clock.advance(std::chrono::milliseconds(1));
        pumpEvents();
        QCOMPARE(userOffset.size(), 1);
        QCOMPARE(userOffset.first().first().toDouble(), 150.0);
        f.clock.advance(std::chrono::milliseconds(500));
        pumpEvents();
        QCOMPARE(userOffset.size(), 1);
        // Scrolling is remembered for the next opening.
        page->setFeaturedScrollOffset(42);
        QCOMPARE(f.remembered().state().featuredScrollOffset, 42.0);
    }
};

QTEST_GUILESS_MAIN(TestMusicPickerPage)
#include "test_music_picker_page.moc"
