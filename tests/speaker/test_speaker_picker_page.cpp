/*
 * Tests ChooseSpeakerPageState, the speaker picker's page state, driven through the app's router
 * and container with fake speaker routes and a fake media player backend. SpeakerPickerFixture
 * starts the router at /home, pushes the speakerPicker route, then builds the page state and
 * attaches it to the container. Tests spin the event loop until a view changes, then check the
 * views, the rows of the speaker model and its signals, and how many speaker requests each
 * category sent. The pushed route's task carries the page's answer, so choosing or going back can
 * be checked by awaiting it. Also covered: which links a row keeps, stopping the sample, retries,
 * chip rows and tag colour parsing.
 */
#include "features/speaker/pages/choose_speaker_page_state.h"
#include "features/speaker/providers/speaker_notifier.h"
#include "shared/core/router.h"
#include "shared/services/media_player_backend.h"
#include "shared/services/music_player.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_media_player_backend.h"

#include <QSignalSpy>

namespace {
const QString kSpeakersPath = QStringLiteral("/api/v1/speakers");
const QString kSpeakerCategoriesPath = QStringLiteral("/api/v1/speakers/categories");

// The speaker picker's State on the router's page, against the stand-in's seeded voices (three
// categories; "hot" holds all 25 voices, two pages).
struct SpeakerPickerFixture : AppFixture {
    // The seeded catalogue behind the routes; tests edit its categories or speakers before opening
    // the page to shape the answers.
    std::shared_ptr<FakeSpeakers> speakers = addSpeakerRoutes(service);
    std::shared_ptr<FakeMediaPlayerBackend> backend = std::make_shared<FakeMediaPlayerBackend>();

    SpeakerPickerFixture()
    {
        // The backend is overridden before the router first navigates, so the music player the
        // picker reaches records its calls in backend.
        container.overrideWith<MediaPlayerBackend>(mediaPlayerBackendProvider, backend);
        router().go(QStringLiteral("/home"));
    }
    Router &router() { return container.read(routerProvider); }
    // Name of the topmost route on the root stack, or empty when that route has none.
    QString top() { return router().rootStack().last().name.value_or(QString()); }
    // Counts GETs to the speakers path whose category_id equals category; each match adds the bool
    // as 1.
    int speakerRequests(const QString &category)
    {
        int count = 0;
        for (const FakeRequest &request : service.requests("GET", kSpeakersPath))
            count += request.queryValue(QStringLiteral("category_id")) == category;
        return count;
    }

    // The route is pushed before the state is built and attached, so the picker is on the stack
    // when the state attaches. When result is given, it receives the push's task, which finishes
    // with the page's answer.
    std::unique_ptr<ChooseSpeakerPageState> open(QCoro::Task<QVariant> *result = nullptr)
    {
        auto pushed = router().pushNamed(QStringLiteral("speakerPicker"));
        if (result)
            *result = std::move(pushed);
        auto state = std::make_unique<ChooseSpeakerPageState>();
        state->setContainer(&container);
        state->attach();
        return state;
    }
    // Opens the page and waits for the first category's first page.
    std::unique_ptr<ChooseSpeakerPageState> openLoaded(QCoro::Task<QVariant> *result = nullptr)
    {
        auto page = open(result);
        if (!spinUntil([&] { return page->listView() == ChooseSpeakerPageState::List; }))
            qFatal("the speaker list did not load");
        return page;
    }
    // Starts a sample from the fake service and waits for play() to finish, so the player reports
    // playing before the test acts.
    void playSomething()
    {
        awaitTask(container.read(musicPlayerProvider).play(service.url("/static/speakers/1.mp3").toString()));
    }
};
} // namespace

class TestSpeakerPickerPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row shows a picture and offers a sample only from the service's web links: a local file
    // or a resource named by the service is never loaded.
    void rowsTakeOnlyWebLinks_data()
    {
        // Each row gives a link set as both avatar and sample, and whether the row should keep it.
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("kept");
        QTest::newRow("web") << "/static/speakers/1.png" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        QTest::newRow("resource") << "qrc:/assets/images/logo.png" << false;
        QTest::newRow("relative") << "speakers/1.png" << false;
    }
    void rowsTakeOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, kept);
        SpeakerPickerFixture f;
        // The first seeded voice is edited before the page opens, so it comes back as row 0 of the
        // first page.
        QJsonObject &first = f.speakers->speakers.first();
        first.insert("avatar", link);
        first.insert("sample_audio", link);
        auto page = f.openLoaded();
        QAbstractItemModel *rows = page->speakers();
        const QHash<int, QByteArray> roles = rows->roleNames();
        const QModelIndex row = rows->index(0, 0);
        QCOMPARE(rows->data(row, roles.key("speakerId")).toInt(), first.value("id").toInt());
        for (const char *role : {"avatarUrl", "sampleUrl"}) {
            const QString shown = rows->data(row, roles.key(role)).toString();
            QVERIFY2(kept ? shown.startsWith("http://127.0.0.1") : shown.isEmpty(), qPrintable(QLatin1String(role) + ": " + shown));
        }
    }

    // Before the event loop runs, the page shows CategoriesLoading with a Skeleton list. Once
    // loaded, the first category "hot" is selected, its 3 chips fit one row, and 20 of its 25
    // voices show with more to come.
    void firstCategoryIsSelectedAndPagesAppend()
    {
        SpeakerPickerFixture f;
        auto page = f.open();
        QCOMPARE(page->view(), int(ChooseSpeakerPageState::CategoriesLoading));
        QCOMPARE(page->listView(), int(ChooseSpeakerPageState::Skeleton));
        QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::List; }));
        QCOMPARE(page->selectedCategoryId(), QStringLiteral("hot"));
        QCOMPARE(page->categories().size(), 3);
        QCOMPARE(page->chipRows(), 1);
        QCOMPARE(page->speakers()->rowCount(), 20);
        QVERIFY(page->hasMore());
        // The next page is inserted at the end; the rows shown stay.
        QSignalSpy inserted(page->speakers(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(page->speakers(), &QAbstractItemModel::modelReset);
        awaitTask(page->speakerModel().loadMore());
        QCOMPARE(page->speakers()->rowCount(), 25);
        QCOMPARE(inserted.size(), 1);
        // rowsInserted's second argument is the first new row: 20, just past the rows already
        // shown, with no model reset.
        QCOMPARE(inserted.first().at(1).toInt(), 20);
        QCOMPARE(reset.size(), 0);
        QVERIFY(!page->hasMore()); // the footer shows the end text
        QVERIFY(!page->isLoadingMore());
        // A finished category asks for nothing more.
        awaitTask(page->speakerModel().loadMore());
        // One request for the first page and one for the second; the third loadMore() on a
        // finished category sends nothing.
        QCOMPARE(f.speakerRequests("hot"), 2);
        // A voice's row carries what its card shows, with links on the stand-in.
        const QModelIndex first = page->speakers()->index(0);
        QCOMPARE(first.data(SpeakerListModel::NameRole).toString(), QStringLiteral("晓晓"));
        QCOMPARE(first.data(SpeakerListModel::SampleRole).toString(), f.service.url("/static/speakers/1.mp3").toString());
    }

    // choose() takes a row index: row 1 is the voice with id 2. The push's task then finishes with
    // that Speaker in a QVariant, and the picker leaves the top of the stack.
    void tappedVoiceIsTheAnswer()
    {
        SpeakerPickerFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.openLoaded(&result);
        page->choose(1);
        const QVariant answer = awaitTask(result);
        QCOMPARE(answer.metaType(), QMetaType::fromType<Speaker>());
        QCOMPARE(answer.value<Speaker>().id, 2);
        QVERIFY(f.top() != QLatin1String("speakerPicker"));
    }

    // Going back finishes the push with an invalid QVariant and sends stop to the backend, so the
    // sample no longer plays.
    void backAnswersNothingAndStopsTheSample()
    {
        SpeakerPickerFixture f;
        QCoro::Task<QVariant> result;
        auto page = f.openLoaded(&result);
        f.playSomething();
        QVERIFY(f.container.read(musicPlayerProvider).state().isPlaying);
        page->back();
        QVERIFY(!awaitTask(result).isValid());
        QVERIFY(f.backend->calls.contains(QStringLiteral("stop")));
        QVERIFY(!f.container.read(musicPlayerProvider).state().isPlaying);
    }

    // Tapping a chip stops the sample and shows the Skeleton until "ads" loads: 12 voices in one
    // page. Back on "hot", its 20 rows show at once and its second page loads to 25.
    void chipTapStopsTheSampleAndLoadsOnlyWhatIsMissing()
    {
        SpeakerPickerFixture f;
        auto page = f.openLoaded();
        f.playSomething();
        page->selectCategory(QStringLiteral("ads"));
        QVERIFY(!f.container.read(musicPlayerProvider).state().isPlaying);
        QCOMPARE(page->selectedCategoryId(), QStringLiteral("ads"));
        QCOMPARE(page->listView(), int(ChooseSpeakerPageState::Skeleton));
        QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::List; }));
        QCOMPARE(page->speakers()->rowCount(), 12); // every other voice, one page
        QVERIFY(!page->hasMore());
        // Back to the first category: its next page; then a finished one sends nothing.
        page->selectCategory(QStringLiteral("hot"));
        QCOMPARE(page->speakers()->rowCount(), 20);
        QVERIFY(spinUntil([&] { return page->speakers()->rowCount() == 25; }));
        page->selectCategory(QStringLiteral("ads"));
        page->selectCategory(QStringLiteral("ads"));
        // Lets any queued request go out before counting, so a request from the two taps on the
        // finished "ads" would be seen.
        pumpEvents();
        QCOMPARE(f.speakerRequests("ads"), 1);
        QCOMPARE(f.speakerRequests("hot"), 2);
    }

    // Loading "story" alone leaves the shown "hot" rows untouched, with no dataChanged and no
    // reset.
    void otherCategoriesLoadingLeaveTheRowsAlone()
    {
        SpeakerPickerFixture f;
        auto page = f.openLoaded();
        QSignalSpy changed(page->speakers(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(page->speakers(), &QAbstractItemModel::modelReset);
        awaitTask(f.container.read(speakerProvider).loadSpeakers(QStringLiteral("story")));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0);
        // A voice fetched again in another form changes its row only.
        f.speakers->speakers[2].insert(QStringLiteral("name"), QStringLiteral("晓伊新"));
        awaitTask(f.container.read(speakerProvider).loadSpeakers(QStringLiteral("story"), true));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(page->speakers()->index(2).data(SpeakerListModel::NameRole).toString(), QStringLiteral("晓伊新"));
    }

    // The categories failure shows the server's own text. retry() loads the categories again and
    // the first page of "hot" then fails, so the list shows its error instead of an empty
    // category.
    void categoriesFailureRetriesAndEmptyViews()
    {
        SpeakerPickerFixture f;
        f.service.failNext("GET", kSpeakerCategoriesPath, 500, "internal_server_error", QStringLiteral("服务器开小差了"));
        auto page = f.open();
        QVERIFY(spinUntil([&] { return page->view() == ChooseSpeakerPageState::CategoriesError; }));
        QCOMPARE(page->errorText(), QStringLiteral("服务器开小差了"));
        // A voice page that fails with nothing shown is no empty category: it shows why, with
        // "重试", which asks once more; so does the category's chip tapped again.
        f.service.failNext("GET", kSpeakersPath, 500, "internal_server_error", QStringLiteral("发音人加载失败"));
        page->retry();
        QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::ListError; }));
        QCOMPARE(page->listErrorText(), QStringLiteral("发音人加载失败"));
        QCOMPARE(f.speakerRequests("hot"), 1);
        // retrySpeakers() shows the Skeleton at once and asks again, making two requests for
        // "hot".
        page->retrySpeakers();
        QCOMPARE(page->listView(), int(ChooseSpeakerPageState::Skeleton));
        QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::List; }));
        QCOMPARE(f.speakerRequests("hot"), 2);
        f.service.failNext("GET", kSpeakersPath, 500, "internal_server_error");
        // The first load of "ads" fails; tapping its chip again asks once more, so "ads" counts
        // two requests.
        page->selectCategory(QStringLiteral("ads"));
        QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::ListError; }));
        page->selectCategory(QStringLiteral("ads"));
        QVERIFY(spinUntil([&] { return page->listView() == ChooseSpeakerPageState::List; }));
        QCOMPARE(f.speakerRequests("ads"), 2);
    }

    void noCategories()
    {
        SpeakerPickerFixture f;
        f.speakers->categories.clear();
        auto page = f.open();
        // With no categories the page shows NoCategories and selects nothing.
        QVERIFY(spinUntil([&] { return page->view() == ChooseSpeakerPageState::NoCategories; }));
        QCOMPARE(page->selectedCategoryId(), QString());
    }

    // Seven categories take two chip rows, where three fit in one.
    void chipRowsFollowTheCategoryCount()
    {
        SpeakerPickerFixture f;
        f.speakers->categories.clear();
        for (int i = 0; i < 7; ++i)
            f.speakers->categories.append(QJsonObject{{"id", QStringLiteral("c%1").arg(i)}, {"name", "分类"}});
        auto page = f.open();
        QVERIFY(spinUntil([&] { return page->view() == ChooseSpeakerPageState::Content; }));
        QCOMPARE(page->chipRows(), 2);
    }

    void tagColors_data()
    {
        // An invalid expected QColor marks text that must give no colour.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected"); // invalid: no colour
        QTest::newRow("six digits are opaque") << "#FF0000" << QColor(255, 0, 0, 255);
        // Eight digits read as RRGGBBAA, so "#FF000080" gives red at alpha 128; six digits are
        // opaque.
        QTest::newRow("eight digits end with alpha") << "#FF000080" << QColor(255, 0, 0, 128);
        QTest::newRow("0x like #") << "0xFF0000" << QColor(255, 0, 0, 255);
        QTest::newRow("opaque white") << "#FFFFFFFF" << QColor(255, 255, 255, 255);
        // Other lengths are taken as a raw ARGB number: "#FFF" gives 0x00000FFF, alpha 0, green
        // 0x0F, blue 0xFF.
        QTest::newRow("other lengths as they stand") << "#FFF" << QColor::fromRgba(0x00000FFF);
        QTest::newRow("empty") << "" << QColor();
        QTest::newRow("not hexadecimal") << "#GG0000" << QColor();
        QTest::newRow("sign") << "-FF0000" << QColor();
        QTest::newRow("blank") << "#FF 000" << QColor();
        QTest::newRow("only the prefix") << "#" << QColor();
        // Seventeen digits are more than 16, and give no colour.
        QTest::newRow("over 16 digits") << "#11112222333344445" << QColor();
    }
    void tagColors()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        // Colours are compared by rgba() so the alpha channel is checked too.
        const std::optional<QColor> colour = ChooseSpeakerPageState::tagColor(text);
        QCOMPARE(colour.has_value(), expected.isValid());
        if (colour)
            QCOMPARE(colour->rgba(), expected.rgba());
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestSpeakerPickerPage)
#include "test_speaker_picker_page.moc"
