/*
 * Tests the catalogue's state holders against the fake service: the template and featured-music
 * list UIs with their search pause, the paged per-category lists, the home featured list that
 * follows the categories, the user-music notifier, the music category holders and the voice
 * lookups. Each test builds its own HolderFixture, which adds and seeds the catalogue routes and
 * makes the template and music API services over the fixture's API client. The fake clock drives
 * the search pause and the delays put on routes, while until and settle spin the event loop so
 * that answers can arrive. Request counts and query values read back from the fake service show
 * which requests went out, with which keyword and cursor.
 */
#include "../core/api_test_fixture.h"

#include "features/home/providers/home_providers.h"
#include "features/music/providers/music_catalogue.h"
#include "features/music/providers/user_music_notifier.h"
#include "features/music/services/bgm_api_service.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "features/speaker/services/speaker_api_service.h"
#include "features/template/providers/template_providers.h"
#include "features/template/services/template_api_service.h"
#include "support/fake_catalogue_routes.h"
#include "support/fake_dubbing_routes.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {
// The template list, its search and its further pages all go to this one path and differ only in
// their query, so counts on it add up every kind of request.
const QString templatesPath = QStringLiteral("/api/v1/templates");
const QString userBgmPath = QStringLiteral("/api/v1/user-bgm");

// Members are initialised in declaration order, so the catalogue routes are on the base fixture's
// service before either API service is made; the music service is also handed the fake clock.
struct HolderFixture : ApiFixture {
    std::shared_ptr<FakeCatalogue> catalogue = addCatalogueRoutes(service);
    TemplateApiService templates{api()};
    BgmApiService bgm{api(), clock};

    // The counts the tests expect come from these samples: pages of 20, 45 templates in tc1, 45
    // tracks in bc1 and 5 music categories.
    HolderFixture() { catalogue->seedSamples(); }

    // Lets answers already on their way arrive (delayed ones wait for the clock).
    void settle()
    {
        // Twenty turns of at most 5 ms each run the events already queued without moving the fake
        // clock, so answers held by a delay stay held.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Each call sits inside QVERIFY, so a condition that spinUntil gives up on fails the test
    // instead of hanging it.
    bool until(const std::function<bool()> &done) { return spinUntil(done); }
};

// Ids come out in list order, so first() is the id of the list's top row.
QStringList templateIds(const QList<Template> &templates)
{
    QStringList ids;
    for (const Template &t : templates)
        ids.append(t.id);
    return ids;
}

QStringList trackNames(const QList<UserBgm> &tracks)
{
    QStringList names;
    for (const UserBgm &t : tracks)
        names.append(t.name);
    return names;
}

// Builds the JSON row the fake user-BGM route serves; all rows share one audio link and differ
// only by id and name, which are what the search and delete checks look at.
QJsonObject userTrack(const QString &id, const QString &name)
{
    return {{"id", id}, {"name", name}, {"audio_url", "/static/audio/music_1.mp3"}};
}

// Searches `first`, types `second` and scrolls to the end during the pause: the further page is
// still the first search's, and the new search replaces the list only after the pause.
template<typename Ui>
void furtherPageDuringThePause(HolderFixture &f, Ui &ui, const QString &path, const QString &first,
                               const QString &second)
{
    ui.setSearchKeyword(first);
    f.clock.advance(500ms);
    // The first keyword's results must be in, and must report more, before the second keyword is
    // typed, so that a further page exists to ask for.
    QVERIFY(f.until([&] { return ui.state().search.isSearching && !ui.state().search.isLoading; }));
    QVERIFY(ui.state().search.hasMore);
    // The page size and cursor are taken before the new keyword, so they belong to the first
    // search alone.
    const qsizetype firstPage = ui.state().search.results.size();
    const std::optional<QString> cursor = ui.state().search.nextCursor;
    // The new keyword starts a fresh pause; nothing is sent for it yet.
    ui.setSearchKeyword(second);
    awaitTask(ui.loadMoreSearch());
    const QList<FakeRequest> asked = f.service.requests("GET", path);
    // Two requests: the first search and the further page. The second keyword has not been sent.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.last().queryValue("keyword"), first);
    // An absent cursor compares as the empty string, the value queryValue gives for a missing
    // item.
    QCOMPARE(asked.last().queryValue("next_cursor"), cursor.value_or(QString()));
    QVERIFY(ui.state().search.results.size() > firstPage);
    // The shown keyword is already the new one, while the results are still the first search's
    // plus its further page.
    QCOMPARE(ui.state().search.keyword, second);
    f.clock.advance(500ms);
    // Once the pause ends, the third request is the new search, and it replaces the extended list.
    QVERIFY(f.until([&] { return f.service.count("GET", path) == 3 && !ui.state().search.isLoading; }));
    QCOMPARE(f.service.requests("GET", path).last().queryValue("keyword"), second);
    // No cursor: the new search asks for its own first page.
    QVERIFY(!f.service.requests("GET", path).last().hasQuery("next_cursor"));
}
} // namespace

// Every slot makes its own fixture, so delays, faults and request counts never carry over from one
// test to the next.
class TestCatalogueHolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void searchWaitsForThePauseInTyping()
    {
        HolderFixture f;
        TemplateListUi ui(f.templates, f.clock);
        ui.setSearchKeyword("开");
        f.clock.advance(300ms);
        ui.setSearchKeyword("开业");
        f.clock.advance(300ms);
        ui.setSearchKeyword("开业大");
        // Each keystroke restarts the wait: the two 300 ms gaps never reach 500 ms, and 499 ms
        // after the third keystroke is still 1 ms short.
        f.clock.advance(499ms);
        QCOMPARE(f.service.count("GET", templatesPath), 0);
        QCOMPARE(ui.state().search.keyword, QStringLiteral("开业大"));
        f.clock.advance(1ms);
        // The loading flag is set when the pause ends, before any answer has arrived.
        QVERIFY(ui.state().search.isLoading);
        QVERIFY(f.until([&] { return !ui.state().search.isLoading; }));
        QCOMPARE(f.service.count("GET", templatesPath), 1);
        QCOMPARE(f.service.requests("GET", templatesPath).first().queryValue("keyword"), QStringLiteral("开业大"));
        QVERIFY(!ui.state().search.results.isEmpty());

        // Emptying the field clears at once, without a request.
        ui.setSearchKeyword("");
        QVERIFY(!ui.state().search.isSearching);
        QVERIFY(ui.state().search.results.isEmpty());
        // Even a second later there is still only the one request: clearing the field scheduled no
        // search.
        f.clock.advance(1s);
        QCOMPARE(f.service.count("GET", templatesPath), 1);
    }

    void lateSearchAnswersAreDropped()
    {
        HolderFixture f;
        TemplateListUi ui(f.templates, f.clock);
        // Holds this route's answers for 1000 ms of fake time.
        f.service.delay(templatesPath, 1000);
        ui.setSearchKeyword("开业");
        f.clock.advance(500ms);
        // The first search has been sent, but its answer is held.
        QVERIFY(f.until([&] { return f.service.count("GET", templatesPath) == 1; }));
        ui.setSearchKeyword("会员");
        // Removing the delay lets the second search answer at once, while the first answer stays
        // held.
        f.service.clearFaults(templatesPath);
        f.clock.advance(500ms); // the second search starts and answers at once
        QVERIFY(f.until([&] { return f.service.count("GET", templatesPath) == 2 && !ui.state().search.isLoading; }));
        // The first request went out at 500 ms, so its answer is due at 1500 ms; the clock stands
        // at 1000 ms after the second pause, and 600 ms more passes that point.
        f.clock.advance(600ms); // the first one's answer arrives late
        f.settle();
        // Every row must match the second keyword, which shows that the late answer to the first
        // search did not replace the results.
        for (const Template &t : ui.state().search.results)
            QVERIFY2(t.name().contains("会员") || t.param->text->contains("会员"), qPrintable(t.name()));
        QCOMPARE(ui.state().search.keyword, QStringLiteral("会员"));

        // Clearing drops a search on its way.
        f.service.delay(templatesPath, 1000);
        ui.setSearchKeyword("开业");
        f.clock.advance(500ms);
        // Cleared while the delayed search waits; the second that follows lets its answer arrive,
        // and the results must still be empty.
        ui.clearSearch();
        f.clock.advance(1s);
        f.settle();
        QVERIFY(ui.state().search.results.isEmpty());
        QVERIFY(!ui.state().search.isLoading);
    }

    // A further page asked while a new keyword waits for its pause carries the keyword of the
    // results it extends, never the new keyword with the old cursor.
    void aFurtherPageKeepsTheKeywordOfItsList_data()
    {
        // The same helper runs against the template list and the featured-music list, which must
        // behave alike here.
        QTest::addColumn<bool>("music");
        QTest::newRow("templates") << false;
        QTest::newRow("featured music") << true;
    }
    void aFurtherPageKeepsTheKeywordOfItsList()
    {
        QFETCH(bool, music);
        HolderFixture f;
        if (music) {
            FeaturedMusicUi ui(f.bgm, f.clock);
            furtherPageDuringThePause(f, ui, QStringLiteral("/api/v1/bgm"), QStringLiteral("轻快"), QStringLiteral("舒缓"));
        } else {
            TemplateListUi ui(f.templates, f.clock);
            furtherPageDuringThePause(f, ui, templatesPath, QStringLiteral("惠"), QStringLiteral("新品"));
        }
    }

    void selectCategoryEndsASearchOnlyForAnotherTab()
    {
        HolderFixture f;
        TemplateListUi ui(f.templates, f.clock);
        ui.selectCategory("tc1");
        ui.setSearchKeyword("开业");
        f.clock.advance(500ms);
        QVERIFY(f.until([&] { return !ui.state().search.isLoading; }));
        const TemplateListUiState searched = ui.state();
        ui.selectCategory("tc1");
        // Choosing the tab that is already selected leaves the whole state equal, the search
        // included.
        QCOMPARE(ui.state(), searched);
        // Another tab ends the search and empties its keyword.
        ui.selectCategory("tc2");
        QVERIFY(!ui.state().search.isSearching);
        QVERIFY(ui.state().search.keyword.isEmpty());
    }

    // The tc1 list holds 45 templates, so the pages come in as 20, 20 and 5.
    void categoryListPagesAndGuards()
    {
        HolderFixture f;
        TemplateForCategory list(f.templates, "tc1");
        list.loadFirst(false);
        QVERIFY(f.until([&] { return list.state().isLoaded(); }));
        QCOMPARE(list.state().items.size(), 20);
        QVERIFY(list.state().hasMore);
        auto first = list.loadMore();
        // The second call is made while the first request is still out; the count of 2 below shows
        // that it sent nothing.
        auto second = list.loadMore(); // refused while the first runs
        QVERIFY(list.state().isLoadingMore);
        QVERIFY(f.until([&] { return !list.state().isLoadingMore; }));
        QCOMPARE(list.state().items.size(), 40);
        QCOMPARE(f.service.count("GET", templatesPath), 2);
        awaitTask(list.loadMore());
        // The third page brings the last 5, which makes 45, and reports no more.
        QCOMPARE(list.state().items.size(), 45);
        QVERIFY(!list.state().hasMore);
        awaitTask(list.loadMore());
        // Still three requests: a loadMore after the last page sends nothing.
        QCOMPARE(f.service.count("GET", templatesPath), 3);

        // A failed refresh keeps the list; a failed further page restores it.
        f.service.failNext("GET", templatesPath, 500, "internal_server_error");
        awaitTask(list.refresh());
        QCOMPARE(list.state().items.size(), 45);
        // The refresh fails, yet the 45 rows stay and the list does not show the error state.
        QVERIFY(!list.state().isError());
    }

    void laterPageOfAReplacedListIsDropped()
    {
        HolderFixture f;
        TemplateForCategory list(f.templates, "tc1");
        awaitTask(list.loadFirst(false));
        f.service.delay(templatesPath, 1000);
        // This further page is sent, but its answer is held for a second of fake time.
        auto more = list.loadMore();
        QVERIFY(f.until([&] { return f.service.count("GET", templatesPath) == 2; }));
        f.service.clearFaults(templatesPath);
        // The refresh answers at once; its answer is in before the old further page arrives.
        awaitTask(list.refresh());
        // The third request, the refresh, carries no cursor, so it asks for the first page again.
        QCOMPARE(f.service.requests("GET", templatesPath).at(2).queryValue("next_cursor"), QString());
        f.clock.advance(1s); // the old further page arrives now
        awaitTask(more);
        // The old further page has now arrived, yet it was not appended: the list is still the
        // refreshed first page of 20, starting at t1.
        QCOMPARE(list.state().items.size(), 20);
        QVERIFY(!list.state().isLoadingMore);
        QCOMPARE(templateIds(list.state().items).first(), QStringLiteral("t1"));
    }

    void firstPageFailuresAndEmptyLists_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("hasMore");
        // The rows show that a pagination object is required, while data may be absent or null; a
        // cursor that is absent, null or empty means there are no more pages.
        QTest::newRow("cursor absent") << QByteArray(R"({"data":[],"pagination":{}})") << 200 << false << false;
        QTest::newRow("cursor null") << QByteArray(R"({"data":null,"pagination":{"next_cursor":null}})") << 200 << false << false;
        QTest::newRow("cursor empty") << QByteArray(R"({"pagination":{"next_cursor":""}})") << 200 << false << false;
        QTest::newRow("no pagination") << QByteArray(R"({"data":[]})") << 200 << true << false;
        QTest::newRow("server error") << QByteArray(R"({"error":{"type":"internal_server_error","message":"坏了"}})") << 500 << true << false;
    }
    void firstPageFailuresAndEmptyLists()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, error);
        QFETCH(bool, hasMore);
        HolderFixture f;
        // Serves this body for the next GET on the path only; requests after it get the seeded
        // data.
        f.service.rawNext("GET", templatesPath, status, body, {{"Content-Type", "application/json"}});
        TemplateForCategory list(f.templates, "tc1");
        awaitTask(list.loadFirst(false));
        QCOMPARE(list.state().isError(), error);
        QCOMPARE(list.state().hasMore, hasMore);
        if (status == 500)
            QCOMPARE(list.state().message, QStringLiteral("坏了"));
    }

    void homeFeaturedFollowsTheCategories()
    {
        HolderFixture f;
        // The featured holder takes the categories holder and a factory that binds a category id
        // and returns a fetcher. Each call of the fetcher passes its cursor on to fetch that
        // category's page.
        auto categories = std::make_shared<HomeCategories>([&f] { return f.templates.getCategories(); });
        HomeFeatured featured(categories, [&f](QString id) -> HomeFeatured::Fetch {
            return [&f, id](std::optional<QString> cursor) {
                return fetchTemplatePage(f.templates, id, std::nullopt, std::move(cursor));
            };
        });
        // An empty list leaves the featured list loading, with no request.
        f.service.rawNext("GET", "/api/v1/templates/categories", 200, "[]");
        awaitTask(categories->refresh());
        f.settle();
        QVERIFY(featured.state().isLoading());
        QCOMPARE(f.service.count("GET", templatesPath), 0);
        awaitTask(featured.refresh()); // nothing remembered: at once
        QCOMPARE(f.service.count("GET", templatesPath), 0);

        awaitTask(categories->refresh());
        QVERIFY(f.until([&] { return featured.state().isLoaded(); }));
        // The featured list takes the first category, tc1, and asks for its page once.
        QCOMPARE(featured.categoryId(), std::optional<QString>("tc1"));
        QCOMPARE(f.service.count("GET", templatesPath), 1);
        // Equal categories do not reload the featured list.
        awaitTask(categories->refresh());
        f.settle();
        QCOMPARE(f.service.count("GET", templatesPath), 1);
        // An error of the categories leaves it as it is.
        f.service.failNext("GET", "/api/v1/templates/categories", 500, "internal_server_error");
        awaitTask(categories->refresh());
        QVERIFY(featured.state().isLoaded());
        // After the categories failed, the featured list still holds its page and can page on,
        // from 20 to 40.
        awaitTask(featured.loadMore());
        QCOMPARE(featured.state().items.size(), 40);
    }

    void userMusicSearchSupersedesAndSignOutForgets()
    {
        HolderFixture f;
        f.signIn();
        // Three tracks filed under the key u1; two of the names start with "ab" and one does not,
        // which the search below tells apart.
        f.catalogue->userBgm.insert("u1", {userTrack("1", "abc"), userTrack("2", "abd"), userTrack("3", "xyz")});
        UserMusicNotifier music(f.bgm);
        f.service.delay(userBgmPath, 1000);
        auto loading = music.load();
        QVERIFY(f.until([&] { return f.service.count("GET", userBgmPath) == 1; }));
        // load keeps its guard; search replaces the load in flight.
        auto guarded = music.load(QStringLiteral("zzz"));
        // The refused load did not take its keyword, so the state's keyword stays empty.
        QCOMPARE(music.state().keyword, QString());
        f.service.clearFaults(userBgmPath);
        auto searching = music.search(QStringLiteral("ab"));
        QVERIFY(f.until([&] { return !music.state().isLoading; }));
        // A second of fake time releases the first load's held answer, which arrives after the
        // search.
        f.clock.advance(1s);
        f.settle();
        QCOMPARE(music.state().keyword, QStringLiteral("ab"));
        // The keyword and list are still the search's: only abc and abd match "ab".
        QCOMPARE(trackNames(music.state().bgmList), (QStringList{"abc", "abd"}));

        // Deleting finds the row by id.
        QVERIFY(awaitTask(music.deleteTrack("2")));
        QCOMPARE(trackNames(music.state().bgmList), QStringList{"abc"});
        // An id that is in no row makes the delete fail and sets an error.
        QVERIFY(!awaitTask(music.deleteTrack("..")));
        QVERIFY(music.state().error.has_value());

        // A sign-out returns to the initial state; answers still on their way are dropped.
        f.service.delay(userBgmPath, 1000);
        auto late = music.clearSearch();
        // The third GET is the clearSearch's reload: the first load and the search made the other
        // two, and the refused load sent nothing.
        QVERIFY(f.until([&] { return f.service.count("GET", userBgmPath) == 3; }));
        music.resetForAccount();
        QCOMPARE(music.state(), UserMusicState{});
        f.clock.advance(1s);
        f.settle();
        QCOMPARE(music.state(), UserMusicState{});

        // A delete of the account that signed out meanwhile changes nothing of the next one's list.
        f.service.clearFaults(userBgmPath);
        awaitTask(music.load());
        // The list after reloading is abc and xyz, since track 2 was removed from the fake as
        // well.
        QCOMPARE(trackNames(music.state().bgmList), (QStringList{"abc", "xyz"}));
        f.service.delay(userBgmPath + QStringLiteral("/1"), 1000);
        auto deleting = music.deleteTrack("1");
        QVERIFY(f.until([&] { return f.service.count("DELETE", userBgmPath + QStringLiteral("/1")) == 1; }));
        // Signs out while the delete of track 1 is held on its delayed route.
        QCoro::waitFor(f.tokens.clearTokens());
        const UserMusicState signedOut = music.state();
        f.clock.advance(1s);
        f.settle();
        // When the delete answer arrives after the sign-out, it leaves the state as the sign-out
        // left it.
        QCOMPARE(music.state(), signedOut);
    }

    void userMusicAuthErrorsAndUpload()
    {
        HolderFixture f;
        UserMusicNotifier music(f.bgm);
        awaitTask(music.load());
        // Signed out, a load ends in an auth error, not an empty list.
        QVERIFY(music.state().isAuthError);
        QVERIFY(music.state().error.has_value());
        f.signIn();
        awaitTask(music.load());
        QVERIFY(!music.state().isAuthError);
        QVERIFY(music.state().bgmList.isEmpty());

        QTemporaryDir dir;
        const QString path = dir.filePath("a.mp3");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, before the upload reads it.
            file.write(fakecatalogue::audioFixture("music_2"));
        }
        // Collects the progress fractions that the upload reports; the last one must be 1.0.
        QList<double> seen;
        const std::optional<UserBgm> track =
            awaitTask(music.upload("新歌", "新歌.mp3", path, [&](double p) { seen.append(p); }));
        QVERIFY(track);
        // The uploaded track is put at the top of the list.
        QCOMPARE(music.state().bgmList.first(), *track);
        QVERIFY(!music.state().uploadProgress);
        QVERIFY(!music.state().isUploading);
        QCOMPARE(seen.last(), 1.0);
    }

    void musicCatalogueHolders()
    {
        HolderFixture f;
        BgmCategories categories(f.bgm);
        // Makes the music categories route demand a signed-in user, so that the refresh fails with
        // an auth error.
        f.service.requireAuthFor("/api/v1/bgm/categories", true);
        awaitTask(categories.refresh());
        QVERIFY(categories.state().load.isError());
        QVERIFY(categories.state().isAuthError);
        f.service.requireAuthFor("/api/v1/bgm/categories", false);
        awaitTask(categories.refresh());
        QCOMPARE(categories.state().load.items.size(), 5);

        BgmForCategory tracks(f.bgm, "bc1");
        awaitTask(tracks.loadFirst(false));
        awaitTask(tracks.loadMore());
        awaitTask(tracks.loadMore());
        QCOMPARE(tracks.state().items.size(), 45);
        // The 45 tracks of bc1 take three pages; after the third there are no more.
        QVERIFY(!tracks.state().hasMore);

        FeaturedMusicUi ui(f.bgm, f.clock);
        ui.initializeWithFirstCategory(categories.state().load.items);
        QCOMPARE(ui.state().selectedCategoryId, std::optional<QString>("bc1"));
        ui.initializeWithFirstCategory({BgmCategory{"bc9", "x"}});
        // A second initialisation with another list leaves the selection at bc1: only the first
        // call chooses a category.
        QCOMPARE(ui.state().selectedCategoryId, std::optional<QString>("bc1"));
        // Forgetting the earlier requests makes value(0) this search's request.
        f.service.clearRequests();
        ui.setSearchKeyword(" ");
        f.clock.advance(500ms);
        QVERIFY(f.until([&] { return !ui.state().search.isLoading; }));
        // A keyword of one space is sent as it is, not trimmed away.
        QCOMPARE(f.service.requests("GET", "/api/v1/bgm").value(0).queryValue("keyword"), QStringLiteral(" "));
        ui.setSearchKeyword("轻快");
        f.clock.advance(500ms);
        QVERIFY(f.until([&] { return !ui.state().search.isLoading; }));
        QCOMPARE(ui.state().search.results.size(), 20);
        awaitTask(ui.loadMoreSearch());
        QCOMPARE(ui.state().search.results.size(), 40);
        ui.clearSearch();
        QVERIFY(!ui.state().search.isSearching);
    }

    void voiceLookupsAreMerged()
    {
        HolderFixture f;
        auto speakers = addSpeakerRoutes(f.service);
        speakers->seedSamples();
        SpeakerApiService api(f.api());
        SpeakerNotifier notifier(api);
        // Holds speaker answers for 100 ms of fake time, so all four calls are made while the
        // first requests are still out.
        f.service.delay("/api/v1/speakers", 100);
        auto a = notifier.getSpeaker(3);
        auto b = notifier.getSpeaker(3);
        auto c = notifier.preloadSpeakers({3, 4});
        auto d = notifier.preloadSpeakers({4});
        // Four calls give only two requests, and the count below shows that no more are sent after
        // the answers.
        QVERIFY(f.until([&] { return f.service.count("GET", "/api/v1/speakers") == 2; }));
        f.clock.advance(100ms);
        QVERIFY(awaitTask(a));
        QVERIFY(awaitTask(b));
        awaitTask(c);
        awaitTask(d);
        QCOMPARE(f.service.count("GET", "/api/v1/speakers"), 2);
        // The voice asked for only through the preloads is kept in the state.
        QVERIFY(notifier.state().speakers.contains(4));
    }
};

QTEST_MAIN(TestCatalogueHolders)
#include "test_catalogue_holders.moc"
