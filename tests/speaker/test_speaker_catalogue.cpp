/*
 * Tests for reading speakers from JSON, for the query strings and errors of SpeakerApiService, and
 * for how SpeakerNotifier caches voices, pages categories and recovers from failures, all against
 * fake speaker routes on the fixture's service. Each test builds a fresh SpeakerCatalogueFixture,
 * which registers the routes, builds the API service over the fixture's api() and the notifier
 * over that service, and gathers app log lines. Failures are queued with failNext or rawNext
 * before the call they should hit. Results are then checked through the recorded requests, the
 * notifier's state and the log.
 */
#include "../core/api_test_fixture.h"

#include "features/speaker/providers/speaker_notifier.h"
#include "features/speaker/services/speaker_api_service.h"
#include "support/fake_dubbing_routes.h"
#include "utils/logger.h"

#include <QJsonArray>

namespace {
const QString speakersPath = QStringLiteral("/api/v1/speakers");
const QString categoriesPath = QStringLiteral("/api/v1/speakers/categories");

// Members initialise in declaration order: the routes are added first, and the notifier is built
// from speakersApi, so speakersApi must stay declared above it.
struct SpeakerCatalogueFixture : ApiFixture {
    std::shared_ptr<FakeSpeakers> catalogue = addSpeakerRoutes(service);
    SpeakerApiService speakersApi{api()};
    SpeakerNotifier notifier{speakersApi};
    // Filled by the log sink installed in the constructor, so logged() sees every line written
    // while the fixture lives.
    QStringList logLines;

    SpeakerCatalogueFixture()
    {
        // The sink captures this, so the destructor resets it to null; otherwise a later log line
        // would reach a destroyed fixture.
        appLog().setSink([this](const QString &line) { logLines.append(line); });
    }
    ~SpeakerCatalogueFixture() { appLog().setSink(nullptr); }

    // Rebuilds the most recent request's query as key=value pairs joined by '&', in stored order
    // and with repeated keys kept, e.g. "ids=3&ids=7". Values are not encoded. At least one
    // request must have been recorded.
    QString lastQuery() const
    {
        QStringList parts;
        // A named copy: a range-for over a member of a temporary reads freed memory.
        const QList<FakeRequest> all = service.requests();
        for (const auto &[key, value] : all.last().query)
            parts.append(key + QLatin1Char('=') + value);
        return parts.join(QLatin1Char('&'));
    }
    // Substring match, so a test can check a message's start without the rest of the line.
    bool logged(const QString &text) const
    {
        return std::any_of(logLines.cbegin(), logLines.cend(), [&](const QString &l) { return l.contains(text); });
    }
};

QList<int> idsOf(const QList<Speaker> &speakers)
{
    QList<int> out;
    for (const Speaker &s : speakers)
        out.append(s.id);
    return out;
}

// Both ends are inclusive: range(1, 20) gives 20 ids; from > to gives an empty list.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out.append(i);
    return out;
}
} // namespace

class TestSpeakerCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a speaker object and the toString() it must read as, or "error" when fromJson
    // must reject it.
    void readingSpeakers_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("read"); // toString, or "error"
        // With only id and name given, the rest falls to defaults: empty description, null links,
        // no tags, maxSampleRate 24000, free false.
        QTest::newRow("only the required keys")
            << QJsonObject{{"id", 3}, {"name", "晓晓"}}
            << "Speaker(id: 3, name: 晓晓, description: , avatarUrl: null, sampleAudioUrl: null, tags: [], "
               "maxSampleRate: 24000, free: false)";
        // Fractional numbers are cut toward zero: id 4.9 reads as 4, and 48000.0 as 48000.
        QTest::newRow("numbers are truncated")
            << QJsonObject{{"id", 4.9}, {"name", "a"}, {"max_sample_rate", 48000.0}, {"free", true},
                           {"tags", QJsonArray{QJsonObject{{"id", "t"}, {"name", "推荐"}, {"color", "#FF000000"}}}}}
            << "Speaker(id: 4, name: a, description: , avatarUrl: null, sampleAudioUrl: null, "
               "tags: [SpeakerTag(id: t, name: 推荐, color: #FF000000)], maxSampleRate: 48000, free: true)";
        // An explicit JSON null for des, tags or max_sample_rate reads the same as a missing key.
        QTest::newRow("nulls are defaults")
            << QJsonObject{{"id", 1}, {"name", "a"}, {"des", QJsonValue::Null}, {"tags", QJsonValue::Null},
                           {"max_sample_rate", QJsonValue::Null}}
            << "Speaker(id: 1, name: a, description: , avatarUrl: null, sampleAudioUrl: null, tags: [], "
               "maxSampleRate: 24000, free: false)";
        // Types are checked strictly: a textual id "1", free given as 1, and a tag without a color
        // key each fail the whole speaker.
        QTest::newRow("missing id") << QJsonObject{{"name", "a"}} << "error";
        QTest::newRow("id as text") << QJsonObject{{"id", "1"}, {"name", "a"}} << "error";
        QTest::newRow("free as a number") << QJsonObject{{"id", 1}, {"name", "a"}, {"free", 1}} << "error";
        QTest::newRow("tag without colour")
            << QJsonObject{{"id", 1}, {"name", "a"}, {"tags", QJsonArray{QJsonObject{{"id", "t"}, {"name", "n"}}}}}
            << "error";
    }
    void readingSpeakers()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, read);
        // A speaker that reads must also survive a trip through toJson() and back unchanged.
        const JsonRead<Speaker> speaker = Speaker::fromJson(json);
        QCOMPARE(speaker ? speaker.value->toString() : QStringLiteral("error"), read);
        if (speaker)
            QCOMPARE(*Speaker::fromJson(speaker.value->toJson().toJsonValue().toObject()).value, *speaker.value);
    }

    // The query keys always come as page_size, each id as its own ids pair, category_id, then
    // next_cursor; empty arguments are left out, and page_size is 20 when not passed.
    void speakerQueryKeysInOrder()
    {
        SpeakerCatalogueFixture f;
        QVERIFY(awaitTask(f.speakersApi.getSpeakers(QStringLiteral("ads"), {3, 7}, QStringLiteral("c2"), 5)).isOk());
        QCOMPARE(f.lastQuery(), QStringLiteral("page_size=5&ids=3&ids=7&category_id=ads&next_cursor=c2"));
        QVERIFY(awaitTask(f.speakersApi.getSpeakers(QString(), {}, QString())).isOk());
        QCOMPARE(f.lastQuery(), QStringLiteral("page_size=20"));
    }

    // A detail lookup is a list request for one id (page_size=1&ids=9). An id the list does not
    // return maps to notFound with the service's text, and a 500 maps to internalServer.
    void speakerDetail()
    {
        SpeakerCatalogueFixture f;
        const auto found = awaitTask(f.speakersApi.getSpeakerDetail(9));
        QCOMPARE(found.value().id, 9);
        QCOMPARE(f.lastQuery(), QStringLiteral("page_size=1&ids=9"));
        const auto missing = awaitTask(f.speakersApi.getSpeakerDetail(999));
        QCOMPARE(missing.error().type(), ApiErrorType::notFound);
        QCOMPARE(missing.error().text(), QStringLiteral("发音人不存在"));
        f.service.failNext("GET", speakersPath, 500, "internal_server_error");
        QCOMPARE(awaitTask(f.speakersApi.getSpeakerDetail(9)).error().type(), ApiErrorType::internalServer);
    }

    void categoryAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A literal JSON null reads as an empty list, while an object body or a category missing
        // its name fails the whole answer.
        QTest::addColumn<int>("count"); // -1: failure
        QTest::newRow("list") << QByteArray(R"([{"id":"a","name":"A"},{"id":"b","name":"B"}])") << 2;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("an object") << QByteArray(R"({"data":[]})") << -1;
        QTest::newRow("a category without name") << QByteArray(R"([{"id":"a"}])") << -1;
    }
    void categoryAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        SpeakerCatalogueFixture f;
        // Serves this exact body once with a JSON content type, in place of the route's usual
        // answer.
        f.service.rawNext("GET", categoriesPath, 200, body, {{"Content-Type", "application/json"}});
        const auto result = awaitTask(f.speakersApi.getCategories());
        QCOMPARE(result.isOk() ? int(result.value().size()) : -1, count);
    }

    // A failed first load stores the server's message and leaves the list unloaded. The next load
    // retries, later loads send nothing (two requests in all), and refreshCategories() always asks
    // again (three).
    void categoriesLoadOnceAndRetryAfterAFailure()
    {
        SpeakerCatalogueFixture f;
        f.service.failNext("GET", categoriesPath, 503, "internal_server_error", QStringLiteral("服务维护中"));
        QCoro::waitFor(f.notifier.loadCategories());
        QCOMPARE(f.notifier.state().categoriesError, std::optional<QString>(QStringLiteral("服务维护中")));
        QVERIFY(!f.notifier.state().isCategoriesLoaded());
        QVERIFY(f.logged("[SpeakerNotifier] loadCategories() - failed: 服务维护中"));

        QCoro::waitFor(f.notifier.loadCategories());
        QVERIFY(f.notifier.state().isCategoriesLoaded());
        QCOMPARE(f.notifier.state().categories.size(), 3);
        QCoro::waitFor(f.notifier.loadCategories());
        QCOMPARE(f.service.count("GET", categoriesPath), 2);
        QCoro::waitFor(f.notifier.refreshCategories());
        QCOMPARE(f.service.count("GET", categoriesPath), 3);

        // A failed refresh keeps the list it had.
        f.service.failNext("GET", categoriesPath, 500, "internal_server_error");
        QCoro::waitFor(f.notifier.refreshCategories());
        QCOMPARE(f.notifier.state().categories.size(), 3);
        // A 500 with no message of its own yields the notifier's generic server-error text, while
        // the three categories from before stay.
        QCOMPARE(f.notifier.state().categoriesError, std::optional<QString>(QStringLiteral("服务器错误，请稍后重试")));
    }

    // "hot" holds 25 voices, so the first page gives ids 1..20 with cursor c20 and hasMore, the
    // second gives 21..25 and ends the category, and a third call sends nothing.
    void categoryPagesAppendReplaceAndStop()
    {
        SpeakerCatalogueFixture f;
        QCoro::waitFor(f.notifier.loadSpeakers("hot"));
        QCOMPARE(f.notifier.state().getCategoryState("hot")->speakerIds, range(1, 20));
        QVERIFY(f.notifier.state().getCategoryState("hot")->hasMore);
        QCOMPARE(f.lastQuery(), QStringLiteral("page_size=20&category_id=hot"));

        QCoro::waitFor(f.notifier.loadSpeakers("hot"));
        QCOMPARE(f.lastQuery(), QStringLiteral("page_size=20&category_id=hot&next_cursor=c20"));
        // A copy, taken before the next load can change the entry.
        const CategoryLoadState done = *f.notifier.state().getCategoryState("hot");
        QCOMPARE(done.speakerIds, range(1, 25));
        QVERIFY(!done.hasMore);
        QVERIFY(!done.isLoading);
        const qsizetype sent = f.service.requests().size();
        QCoro::waitFor(f.notifier.loadSpeakers("hot"));
        QCOMPARE(f.service.requests().size(), sent);

        // With refresh set, the category's ids go back to the first page (1..20), while the
        // speaker cache keeps all 25 voices fetched so far.
        QCoro::waitFor(f.notifier.loadSpeakers("hot", true));
        QCOMPARE(f.notifier.state().getCategoryState("hot")->speakerIds, range(1, 20));
        QCOMPARE(f.notifier.state().speakers.size(), 25); // the cache keeps the old pages
        QCOMPARE(idsOf(f.notifier.state().getSpeakersForCategory("hot")), range(1, 20));
        QVERIFY(f.notifier.state().getSpeakersForCategory("never").isEmpty());

        // A failed page over voices held puts the entry back as it was; a first page that failed
        // with none held shows why until the next request, which asks for it again.
        const CategoryLoadState before = *f.notifier.state().getCategoryState("hot");
        f.service.failNext("GET", speakersPath, 500, "internal_server_error");
        QCoro::waitFor(f.notifier.loadSpeakers("hot"));
        QCOMPARE(*f.notifier.state().getCategoryState("hot"), before);
        f.service.failNext("GET", speakersPath, 500, "internal_server_error");
        QCoro::waitFor(f.notifier.loadSpeakers("story"));
        // A default-constructed state with only the error set: no ids, and hasMore and isLoading
        // at their defaults.
        CategoryLoadState failed;
        failed.error = QStringLiteral("服务器错误，请稍后重试");
        QCOMPARE(*f.notifier.state().getCategoryState("story"), failed);
        // Not awaited: the QCoro task runs until it first suspends, so the entry is already marked
        // loading with its error cleared before the answer comes.
        auto again = f.notifier.loadSpeakers("story");
        QVERIFY(f.notifier.state().getCategoryState("story")->isLoading);
        QVERIFY(!f.notifier.state().getCategoryState("story")->error);
        QCoro::waitFor(std::move(again));
        QVERIFY(!f.notifier.state().getCategoryState("story")->speakerIds.isEmpty());
        QVERIFY(!f.notifier.state().getCategoryState("story")->error);
    }

    // While a page for a category is in flight, a second load for it returns without a request, so
    // only one GET is counted.
    void onePageRequestPerCategoryAtATime()
    {
        SpeakerCatalogueFixture f;
        auto first = f.notifier.loadSpeakers("ads");
        QVERIFY(f.notifier.state().getCategoryState("ads")->isLoading);
        QCoro::waitFor(f.notifier.loadSpeakers("ads")); // returns at once
        QCoro::waitFor(std::move(first));
        QCOMPARE(f.service.count("GET", speakersPath), 1);
    }

    // Voice 9 is cached first. Preloading {5, 5, 9, 0, -2, 12} drops the duplicate 5, the known 9
    // and the non-positive 0 and -2, leaving one request for ids 5 and 12 in input order with
    // page_size 2. A list fully known sends nothing, and a failed preload leaves 13 out of the
    // cache.
    void preloadSkipsWhatIsKnown()
    {
        SpeakerCatalogueFixture f;
        QVERIFY(awaitTask(f.notifier.getSpeaker(9)));
        f.service.clearRequests();
        QCoro::waitFor(f.notifier.preloadSpeakers({5, 5, 9, 0, -2, 12}));
        QCOMPARE(f.service.requests().size(), 1);
        QCOMPARE(f.lastQuery(), QStringLiteral("page_size=2&ids=5&ids=12"));
        QVERIFY(f.notifier.state().speakers.contains(5) && f.notifier.state().speakers.contains(12));
        QCoro::waitFor(f.notifier.preloadSpeakers({5, 9, 12}));
        QCOMPARE(f.service.requests().size(), 1);
        f.service.failNext("GET", speakersPath, 500, "internal_server_error");
        QCoro::waitFor(f.notifier.preloadSpeakers({13}));
        QVERIFY(!f.notifier.state().speakers.contains(13));
    }

    // Ids of zero or below return nothing without a request. The first fetch of 7 emits
    // stateChanged once; the second is served from the cache with no request and no signal. An id
    // the service lacks is not cached.
    void getSpeakerUsesTheCache()
    {
        SpeakerCatalogueFixture f;
        QVERIFY(!awaitTask(f.notifier.getSpeaker(0)));
        QVERIFY(!awaitTask(f.notifier.getSpeaker(-3)));
        QCOMPARE(f.service.requests().size(), 0);
        QSignalSpy changed(&f.notifier, &SpeakerNotifier::stateChanged);
        const std::optional<Speaker> seven = awaitTask(f.notifier.getSpeaker(7));
        QCOMPARE(seven->name, QStringLiteral("晓墨"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(awaitTask(f.notifier.getSpeaker(7)), seven);
        QCOMPARE(f.service.requests().size(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!awaitTask(f.notifier.getSpeaker(404)));
        QVERIFY(!f.notifier.state().speakers.contains(404));
    }

    // The default voice is the first voice of the first category: one categories request and one
    // speakers request. The second call is served from the state, so the total stays two.
    void defaultSpeaker()
    {
        SpeakerCatalogueFixture f;
        const std::optional<Speaker> first = awaitTask(f.notifier.getDefaultSpeaker());
        QCOMPARE(first->id, 1);
        QCOMPARE(f.service.count("GET", categoriesPath), 1);
        QCOMPARE(f.service.count("GET", speakersPath), 1);
        QCOMPARE(awaitTask(f.notifier.getDefaultSpeaker()), first);
        QCOMPARE(f.service.requests().size(), 2);
    }

    // With no categories the default is empty and logged. When another caller is already loading
    // the first category's first page, getDefaultSpeaker() gives up at once and logs instead of
    // waiting.
    void defaultSpeakerMissing()
    {
        {
            SpeakerCatalogueFixture f;
            f.catalogue->categories.clear();
            QVERIFY(!awaitTask(f.notifier.getDefaultSpeaker()));
            QVERIFY(f.logged("[SpeakerNotifier] No categories found"));
        }
        {
            // Someone else is loading the first category's first page: no waiting for it.
            SpeakerCatalogueFixture f;
            QCoro::waitFor(f.notifier.loadCategories());
            auto loading = f.notifier.loadSpeakers("hot");
            QVERIFY(!awaitTask(f.notifier.getDefaultSpeaker()));
            QVERIFY(f.logged("[SpeakerNotifier] No speakers found in category hot"));
            QCoro::waitFor(std::move(loading));
        }
    }

    // The one lookup the template, works and device cards share.
    void cardVoice_data()
    {
        // Each row names an optional speaker id and the card name and avatar it must give. Voice
        // 8's avatar uses the file scheme, so the card shows its name with no avatar; an uncached
        // id and no id both get the fallback name.
        QTest::addColumn<std::optional<int>>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("cached") << std::optional<int>(7) << "晓晓" << "https://cdn.example/7.png";
        QTest::newRow("avatar not a web address") << std::optional<int>(8) << "云希" << "";
        QTest::newRow("not cached") << std::optional<int>(9) << "未知" << "";
        QTest::newRow("no voice named") << std::optional<int>() << "未知" << "";
    }
    void cardVoice()
    {
        QFETCH(std::optional<int>, id);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        // The state is built by hand, with no requests: yun copies xiao and then changes id, name
        // and avatar.
        SpeakerState state;
        Speaker xiao;
        xiao.id = 7;
        xiao.name = QStringLiteral("晓晓");
        xiao.avatarUrl = QStringLiteral("https://cdn.example/7.png");
        Speaker yun = xiao;
        yun.id = 8;
        yun.name = QStringLiteral("云希");
        yun.avatarUrl = QStringLiteral("file:///etc/passwd");
        state.speakers.insert(7, xiao);
        state.speakers.insert(8, yun);
        // The card helpers take the pointer that find() returns for the optional id, so the same
        // lookup serves every row.
        const Speaker *speaker = state.find(id);
        QCOMPARE(speakerCardName(speaker), name);
        QCOMPARE(speakerCardAvatar(speaker), avatar);
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestSpeakerCatalogue)
#include "test_speaker_catalogue.moc"
