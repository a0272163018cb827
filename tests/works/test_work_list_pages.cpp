/*
 * Tests for the works and drafts list pages, run against HTTP routes registered on the fixture's
 * service. WorkPagesFixture extends AppFixture with work, speaker and audio routes. It points
 * storage at a temporary directory and swaps the toaster and dialog providers for recording
 * objects whose texts and shown lists the tests read. A typical test seeds records with add or
 * addMany, signs in, opens a page with open<State>, and waits on loaded. It then drives the page's
 * methods and checks model rows, list request counts, toasts, dialogs and the router's stacks.
 * Delayed answers on the service are released by advancing the fixture's clock, so tests that race
 * two requests depend on that order.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/works/models/work.h"
#include "features/works/pages/work_list_page_state.h"
#include "features/works/providers/drafts_notifier.h"
#include "features/works/providers/works_notifier.h"
#include "shared/core/router.h"
#include "shared/features/share/audio_download_service.h"
#include "shared/services/dialog_service.h"
#include "shared/services/toaster.h"
#include "support/app_fixture.h"
#include "support/clock_pump.h"
#include "support/fake_device_routes.h"
#include "support/fake_dialog_service.h"
#include "support/fake_dubbing_routes.h"
#include "support/fake_toaster.h"
#include "utils/storage_manager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Every list load is a GET on this path: listRequests counts them, failNext and delay target it,
// and a single work is deleted at this path plus "/" plus its id.
const QString kListPath = QStringLiteral("/api/v1/dubbing-works");
// Voice names come from GETs on this path; pagesFurtherAndRefreshes expects exactly one of them
// once the first page has arrived.
const QString kSpeakersPath = QStringLiteral("/api/v1/speakers");

// Members are initialised in declaration order after the AppFixture base, so service and clock
// already exist when the routes are added. The constructor body then installs the overrides before
// any page reads the container.
struct WorkPagesFixture : AppFixture {
    // The work routes get the fixture's clock as well as its service.
    std::shared_ptr<FakeWorks> works = addWorkRoutes(service, &clock);
    std::shared_ptr<FakeSpeakers> speakers = addSpeakerRoutes(service);
    std::shared_ptr<FakeWorkAudio> audio = addWorkAudioRoutes(service);
    // The toaster and dialog objects record what the pages show; the tests read texts and shown
    // from them.
    std::shared_ptr<FakeToaster> toaster = std::make_shared<FakeToaster>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    // The temporary directory lives as long as the fixture, so files written under storage, such
    // as cached audio, go away with each test.
    QTemporaryDir temp;
    // Id counter: the first add gives "w1", the next "w2". It is never reset inside a fixture, so
    // ids are unique per test.
    int serial = 0;

    WorkPagesFixture()
    {
        // Set before any page or download service touches storage, so cache paths resolve under
        // temp.
        StorageManager::setTemporaryDirectory(temp.path());
        // Overrides must be in place before a page first reads these providers, or the page would
        // hold the real services.
        container.overrideWith<Toaster>(toasterProvider, toaster);
        container.overrideWith<DialogService>(dialogServiceProvider, dialogs);
        // Seeded voices give the cards their speaker names; the newest of 45 works is expected to
        // name 晓辰.
        speakers->seedSamples();
    }

    Router &router() { return container.read(routerProvider); }

    // A record in front of the list; with audio, its MP3 is served by the stand-in.
    QString add(const QString &status, bool withAudio = true, int speaker = 1)
    {
        // With serial at 2 this gives id "w3", name "作品3" and text "第3段文字".
        const QString id = QStringLiteral("w%1").arg(++serial);
        QJsonObject param{{"dubbing_name", QStringLiteral("作品%1").arg(serial)},
                          {"text", QStringLiteral("第%1段文字").arg(serial)},
                          {"text_len", 5},
                          {"speaker_id", speaker}};
        // Without audio the record has no audio_url, which workActions expects to produce the
        // no-audio toast for play, download and send.
        if (withAudio)
            param.insert("audio_url", service.url(FakeWorkAudio::pathOf(id)).toString());
        // The status decides which list the record joins: "completed" for the works page, "draft"
        // for the drafts page.
        works->add(status, param, id);
        return id;
    }
    // Speakers cycle through 1 to 5: i=0 gives 1, i=4 gives 5, i=5 gives 1 again.
    void addMany(const QString &status, int count)
    {
        for (int i = 0; i < count; ++i)
            add(status, true, 1 + i % 5);
    }

    // The page on top of the root stack, or the works tab of the shell.
    template<typename State>
    std::unique_ptr<State> open(const QString &route, const QVariant &extra = {})
    {
        // A fresh state per call; the container must be set before args or attach, since both may
        // read providers.
        auto state = std::make_unique<State>();
        state->setContainer(&container);
        // The "works" route opens the shell's tab rather than a pushed page. Its args come from
        // the first entry of tab stack 1, and componentComplete stands in for attach.
        if (route == QLatin1String("works")) {
            router().go(QStringLiteral("/works"));
            state->setArgs(router().tabStack(1).value(0).args);
            state->setInShell(true);
            state->componentComplete(); // as the shell's view makes it
        } else {
            // Going to /home first leaves home at the bottom of the root stack, so a later back
            // returns to a stack of size 1. The pushed page's args are read from the top entry.
            router().go(QStringLiteral("/home"));
            [[maybe_unused]] auto shown = router().pushNamed(route, extra);
            state->setArgs(router().rootStack().last().args);
            state->attach();
        }
        return state;
    }
    // Passes on spinUntil's result, so a QVERIFY around it fails if the page never stops loading.
    bool loaded(WorkListPageState &page)
    {
        return spinUntil([&] { return !page.isLoading(); });
    }
    // Tests compare this count before and after an action to tell whether the page issued another
    // list load.
    int listRequests() const { return service.count("GET", kListPath); }
    // The audio links of the share dialogs opened so far.
    QStringList shared() const
    {
        // Only Blur dialogs are collected, since share dialogs are recorded with that kind; their
        // "url" argument is the shared audio link.
        QStringList urls;
        for (const FakeDialogService::Shown &s : dialogs->shown) {
            if (s.kind == FakeDialogService::Kind::Blur)
                urls << s.args.value(QStringLiteral("url")).toString();
        }
        return urls;
    }
    // Builds the same URL add stored in audio_url, so shared() and cache paths can be compared
    // against it.
    QString audioOf(const QString &id) const { return service.url(FakeWorkAudio::pathOf(id)).toString(); }
    // An unnamed top page gives an empty string.
    QString topRoute() { return router().rootStack().last().name.value_or(QString()); }
};

} // namespace

// Each slot builds its own WorkPagesFixture, so no records, requests or routes carry over between
// tests. A slot ending in _data feeds rows to the slot of the same name.
class TestWorkListPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Auth is started but not signed in, so the page must not load. After pumping events no list
    // GET has gone out; signing in alone triggers the load of all 3 works.
    void worksPageWaitsForTheSignIn()
    {
        WorkPagesFixture f;
        f.addMany("completed", 3);
        f.startedAuth();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(!page->signedIn());
        pumpEvents();
        QCOMPARE(f.listRequests(), 0);
        f.signedIn();
        QVERIFY(page->signedIn());
        QVERIFY(f.loaded(*page));
        QCOMPARE(page->model().rowCount(), 3);
    }

    // 45 works with a page size of 20 give 20, 40 and then 45 rows.
    void pagesFurtherAndRefreshes()
    {
        WorkPagesFixture f;
        f.addMany("completed", 45);
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        QCOMPARE(page->model().rowCount(), 20);
        // The voices of the page are looked up as it arrives.
        QVERIFY(spinUntil([&] { return f.service.count("GET", kSpeakersPath) == 1; }));
        // The spies are created after the first page, so they see only what loadMore does: one
        // rowsInserted and no reset, meaning the rows are appended.
        QSignalSpy inserted(&page->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&page->model(), &QAbstractItemModel::modelReset);
        QCoro::waitFor(page->loadMore());
        QCOMPARE(page->model().rowCount(), 40);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);
        // The newest work names voice 5.
        QVERIFY(spinUntil([&] {
            return page->model().data(page->model().index(0), WorkListModel::SpeakerNameRole).toString()
                == QStringLiteral("晓辰");
        }));
        // The third page holds the remaining 5 works, after which hasMore turns false.
        QCoro::waitFor(page->loadMore());
        QVERIFY(!page->hasMore());
        QCOMPARE(page->model().rowCount(), 45);

        // A pull: the first page again; a failing one keeps the list and says so.
        QCoro::waitFor(page->refresh());
        QCOMPARE(page->model().rowCount(), 20);
        // Only the next list GET fails. The failed refresh keeps the 20 rows it had and shows
        // exactly one toast.
        f.service.failNext("GET", kListPath, 500, "internal_server_error");
        QCoro::waitFor(page->refresh());
        QCOMPARE(page->model().rowCount(), 20);
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("刷新失败")});
    }

    // A second pull while the first is out takes its place: the first one failed nothing and
    // says nothing; a pull that fails still says so.
    void anOvertakenPullSaysNothing_data()
    {
        QTest::addColumn<bool>("drafts");
        QTest::newRow("works") << false;
        QTest::newRow("drafts") << true;
    }
    // Runs once for each page type through the shared WorkListPageState interface.
    void anOvertakenPullSaysNothing()
    {
        QFETCH(bool, drafts);
        WorkPagesFixture f;
        f.addMany(drafts ? "draft" : "completed", 3);
        f.signedIn();
        std::unique_ptr<WorkListPageState> page;
        if (drafts)
            page = f.open<MyDraftsPageState>(QStringLiteral("myDrafts"));
        else
            page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        const int before = f.listRequests();
        // Answers on the list path are held for 1000 ms of the fixture clock. The first refresh is
        // kept as an unawaited task.
        f.service.delay(kListPath, 1000);
        auto overtaken = page->refresh();
        // Waits until the first refresh's request is actually out before clearing the delay and
        // starting the second.
        QVERIFY(spinUntil([&] { return f.listRequests() == before + 1; }));
        // With the delay cleared the second refresh is answered at once. The record added just
        // before makes 4 rows, so the row count shows whose answer the list kept.
        f.service.clearFaults(kListPath);
        f.add(drafts ? "draft" : "completed");
        QCoro::waitFor(page->refresh());
        // The first answer arrives only after the second refresh finished. The list stays at 4
        // rows and no toast appears.
        f.clock.advance(1000ms);
        QCoro::waitFor(std::move(overtaken));
        QCOMPARE(page->model().rowCount(), 4);
        QVERIFY2(f.toaster->texts.isEmpty(), qPrintable(f.toaster->texts.join(u'|')));

        // After the overtaken pull, a plain failing refresh must still toast.
        f.service.failNext("GET", kListPath, 500, "internal_server_error");
        QCoro::waitFor(page->refresh());
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("刷新失败")});
    }

    // A failed first load shows the error view. A successful retry loads the one draft and shows
    // no toast, unlike a failed pull.
    void errorAndEmptyViews()
    {
        WorkPagesFixture f;
        f.signedIn();
        f.service.failNext("GET", kListPath, 500, "internal_server_error");
        auto drafts = f.open<MyDraftsPageState>(QStringLiteral("myDrafts"));
        QVERIFY(f.loaded(*drafts));
        QVERIFY(!drafts->errorText().isEmpty());
        // The error view's retry loads again, with the loading view.
        f.add("draft");
        QCoro::waitFor(drafts->refresh());
        QCOMPARE(drafts->model().rowCount(), 1);
        QVERIFY(f.toaster->texts.isEmpty());

        // With no completed works the works page reports empty, and createNew pushes the dubbing
        // page.
        auto works = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*works));
        QVERIFY(works->isEmpty());
        works->createNew();
        QCOMPARE(f.topRoute(), QStringLiteral("dubbing"));
    }

    // Outside select mode a tap does nothing and a long press enters it. Inside, a long press does
    // nothing and a tap toggles, leaving rows 1 and 3 selected.
    void selectionAndBatchDelete()
    {
        WorkPagesFixture f;
        f.addMany("completed", 4);
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        QVERIFY(!page->selectMode());
        page->tapCard(0); // outside select mode: nothing
        QVERIFY(!page->selectMode());
        page->longPress(1);
        QVERIFY(page->selectMode());
        QCOMPARE(page->selectedCount(), 1);
        page->longPress(2); // inside select mode: nothing
        QCOMPARE(page->selectedCount(), 1);
        page->tapCard(3);
        QCOMPARE(page->selectedCount(), 2);
        QVERIFY(page->model().data(page->model().index(3), WorkListModel::SelectedRole).toBool());

        // Declined: nothing deleted.
        f.dialogs->answerNext(false);
        QCoro::waitFor(page->runDeleteSelected());
        QCOMPARE(f.works->count("completed"), 4);
        QCOMPARE(f.dialogs->shown.last().args.value(QStringLiteral("content")).toString(),
                 QStringLiteral("是否要删除2条作品？\n删除后将无法恢复"));

        // The second delete fails: the first leaves the list, the failed one stays selected.
        const QString second = page->model().at(3)->id;
        const QString first = page->model().at(1)->id;
        // Only the DELETE for row 3 fails. Row 1 is removed, leaving 3 rows, and the failed work
        // stays selected, so select mode stays on.
        f.service.failNext("DELETE", kListPath + u'/' + second, 500, "internal_server_error");
        f.dialogs->answerNext(true);
        QCoro::waitFor(page->runDeleteSelected());
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("删除失败"));
        QCOMPARE(page->model().rowCount(), 3);
        QVERIFY(page->selectMode());
        QCOMPARE(page->selectedCount(), 1);
        QVERIFY(!f.works->find(first));
        // The last dialog recorded is the loading dialog, which must be closed again after the
        // failed run.
        const FakeDialogService::Shown &loading = f.dialogs->shown[f.dialogs->shown.size() - 1];
        QCOMPARE(loading.kind, FakeDialogService::Kind::Loading);
        QVERIFY(!loading.open);

        // The third run deletes the one work still selected, leaving 2 rows. Select mode ends and
        // no recorded dialog is left open.
        f.dialogs->answerNext(true);
        QCoro::waitFor(page->runDeleteSelected());
        QCOMPARE(f.toaster->texts.last(), QStringLiteral("删除成功"));
        QCOMPARE(page->model().rowCount(), 2);
        QVERIFY(!page->selectMode());
        for (const FakeDialogService::Shown &s : f.dialogs->shown)
            QVERIFY(!s.open);
    }

    // The first back only leaves select mode and keeps myDrafts on top; the second pops it,
    // leaving just home.
    void backLeavesSelectModeFirst()
    {
        WorkPagesFixture f;
        f.add("draft");
        f.signedIn();
        auto page = f.open<MyDraftsPageState>(QStringLiteral("myDrafts"));
        QVERIFY(f.loaded(*page));
        page->longPress(0);
        QVERIFY(page->selectMode());
        QVERIFY(f.router().handleBack());
        QVERIFY(!page->selectMode());
        QCOMPARE(f.topRoute(), QStringLiteral("myDrafts"));
        QVERIFY(f.router().handleBack());
        QVERIFY(spinUntil([&] { return f.router().rootStack().size() == 1; }));
    }

    // The 作品 tab is a tab of the shell: no selection, on top only while it shows, and its work is
    // the signed-in session's (a sign-out ends it; the tab stays).
    void theWorksTabIsATabOfTheShell()
    {
        // On the shell tab a long press never enters select mode. isOnTop follows which tab shows.
        // Logout ends the work scope but not the stay scope, and the tab keeps showing.
        WorkPagesFixture f;
        f.add("completed");
        f.signedIn();
        auto tab = f.open<MyWorksPageState>(QStringLiteral("works"));
        QVERIFY(f.loaded(*tab));
        tab->longPress(0);
        QVERIFY(!tab->selectMode());
        QVERIFY(!tab->selectionEnabled());
        QVERIFY(tab->isOnTop());
        f.router().go(QStringLiteral("/profile"));
        QVERIFY(!tab->isOnTop());
        f.router().go(QStringLiteral("/works"));
        QVERIFY(tab->isOnTop());
        const WorkScopePtr work = tab->scope();
        QCoro::waitFor(f.auth().logout());
        QVERIFY(work->isEnded());
        QVERIFY(!tab->stay()->isEnded());
        QVERIFY(tab->isOnTop());
    }

    // Columns: the action, whether the work has audio, the expected top route ("myWorks" means
    // nothing was pushed), and the expected single toast (empty means none).
    void workActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withAudio");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("toast");
        QTest::newRow("play") << "play" << true << "workPlayer" << QString();
        QTest::newRow("play without audio") << "play" << false << "myWorks" << "该作品暂无音频";
        QTest::newRow("download without audio") << "download" << false << "myWorks" << "该作品暂无音频";
        QTest::newRow("send without audio") << "send" << false << "myWorks" << "该作品暂无音频";
        // The progress dialog closed with a failure it has said: nothing more.
        QTest::newRow("send, download fails") << "send" << true << "myWorks" << QString();
        // A 2xx answer other than 200 that the dialog did not speak of.
        QTest::newRow("send, not a download") << "send-not-200" << true << "myWorks" << "下载音频失败，请检查网络后重试";
        QTest::newRow("make") << "make" << false << "dubbing" << QString();
    }
    void workActions()
    {
        QFETCH(QString, action);
        QFETCH(bool, withAudio);
        QFETCH(QString, route);
        QFETCH(QString, toast);
        WorkPagesFixture f;
        f.add("completed", withAudio);
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        if (action == QLatin1String("play"))
            page->play(0);
        else if (action == QLatin1String("download"))
            QCoro::waitFor(page->runDownload(0));
        else if (action.startsWith(QLatin1String("send"))) {
            // This row makes the next dialog answer false and expects the failed-download toast.
            if (action == QLatin1String("send-not-200"))
                f.dialogs->answerNext(false);
            QCoro::waitFor(page->runSend(0));
        }
        else
            page->make(0);
        QCOMPARE(f.topRoute(), route);
        // An empty toast column requires that no toast was shown at all.
        QCOMPARE(f.toaster->texts, toast.isEmpty() ? QStringList() : QStringList{toast});
        // The dubbing page must receive row 0's Work as its "extra" argument.
        if (route == QLatin1String("dubbing"))
            QCOMPARE(f.router().rootStack().last().args.value(QStringLiteral("extra")).value<Work>().id, page->model().at(0)->id);
    }

    // A file already at the cache path for the work's audio URL lets send go straight to
    // deviceSend. The pushed args name an .mp3 file and a path that exists.
    void sendPushesTheDownloadedFile()
    {
        WorkPagesFixture f;
        const QString id = f.add("completed");
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        // Already in the download cache: no transfer needed.
        const QString cached = AudioDownloadService::cachedFilePath(f.audioOf(id));
        // The cache directory under the temporary storage may not exist yet, so it is created
        // before writing.
        QDir().mkpath(QFileInfo(cached).path());
        QFile file(cached);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3");
        file.close();
        QCoro::waitFor(page->runSend(0));
        QCOMPARE(f.topRoute(), QStringLiteral("deviceSend"));
        const QVariantMap args = f.router().rootStack().last().args;
        QVERIFY(args.value(QStringLiteral("fileName")).toString().endsWith(QStringLiteral(".mp3")));
        QVERIFY(QFile::exists(args.value(QStringLiteral("filePath")).toString()));
    }

    // A second press while the first send still downloads starts nothing more: one download, one
    // send page.
    void aSecondSendWaitsForTheFirst()
    {
        WorkPagesFixture f;
        const QString id = f.add("completed");
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        const QString cached = AudioDownloadService::cachedFilePath(f.audioOf(id));
        QDir().mkpath(QFileInfo(cached).path());
        QFile file(cached);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3");
        file.close();
        // The download's dialog stays open for a while, as a transfer does.
        f.dialogs->answerAfter(f.clock, std::chrono::milliseconds(500));
        f.dialogs->answerNext(true);
        f.dialogs->answerNext(true);
        // Both presses happen before the clock moves, so the second comes while the first is still
        // waiting.
        page->send(0);
        page->send(0);
        f.clock.advance(std::chrono::milliseconds(500));
        QVERIFY(spinUntil([&] { return f.topRoute() == QLatin1String("deviceSend"); }));
        // Counts across the whole root stack, not only the top, so a second deviceSend page under
        // the first would still fail the test.
        int sendPages = 0;
        for (const RoutePage &p : f.router().rootStack())
            sendPages += p.name == QStringLiteral("deviceSend") ? 1 : 0;
        QCOMPARE(sendPages, 1);
    }

    void sharesAfterAnExport_data()
    {
        QTest::addColumn<bool>("known"); // workId names a listed work
        QTest::newRow("the named work") << true;
        QTest::newRow("unknown id: the first work") << false;
    }
    // older is added before newest. With the id "gone" the page shares row 0, the newest work,
    // instead.
    void sharesAfterAnExport()
    {
        QFETCH(bool, known);
        WorkPagesFixture f;
        const QString older = f.add("completed");
        const QString newest = f.add("completed");
        f.signedIn();
        // These extras reach the page through pushNamed and become its args.
        const QVariantMap extra{{QStringLiteral("showShareDialog"), true},
                                {QStringLiteral("workId"), known ? older : QStringLiteral("gone")}};
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"), extra);
        QVERIFY(spinUntil([&] { return !f.shared().isEmpty(); }));
        QCOMPARE(f.shared(), QStringList{f.audioOf(known ? older : newest)});
        // Once shared the request is cleared, so the later refresh leaves the share count at 1.
        QVERIFY(!page->sharePending());
        // Once only.
        QCoro::waitFor(page->refresh());
        pumpEvents();
        QCOMPARE(f.shared().size(), 1);
    }

    // An empty list keeps the share pending. The refresh that brings the first work triggers it.
    void aShareWaitsForAListWithWorks()
    {
        WorkPagesFixture f;
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"), QVariantMap{{QStringLiteral("showShareDialog"), true}});
        QVERIFY(f.loaded(*page));
        QVERIFY(page->isEmpty());
        pumpEvents();
        QVERIFY(f.shared().isEmpty());
        QVERIFY(page->sharePending());
        const QString id = f.add("completed");
        QCoro::waitFor(page->refresh());
        QVERIFY(spinUntil([&] { return !f.shared().isEmpty(); }));
        QCOMPARE(f.shared(), QStringList{f.audioOf(id)});
    }

    // A list that arrives while another page covers this one waits with its share until the user
    // sees the works again; a page that left meanwhile shares nothing.
    void aShareWaitsUntilThePageShowsAgain_data()
    {
        QTest::addColumn<bool>("back"); // back to the works, or away from them
        QTest::newRow("back to the works") << true;
        QTest::newRow("left the works") << false;
    }
    // The list answer is held until a help page covers the works page. The rows then fill in, but
    // nothing is shared while the page is covered.
    void aShareWaitsUntilThePageShowsAgain()
    {
        QFETCH(bool, back);
        WorkPagesFixture f;
        const QString id = f.add("completed");
        f.signedIn();
        f.service.delay(kListPath, 1000);
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"), QVariantMap{{QStringLiteral("showShareDialog"), true}});
        QVERIFY(spinUntil([&] { return f.listRequests() == 1; }));
        // Pushed after the request is out but before its answer is released by the clock advance.
        [[maybe_unused]] auto help = f.router().pushNamed(QStringLiteral("help"));
        f.clock.advance(1000ms);
        QVERIFY(spinUntil([&] { return page->model().rowCount() == 1; }));
        pumpEvents();
        QVERIFY(f.shared().isEmpty());
        // Popping help shows the works again and the share follows. Going to /home instead takes
        // the page away and nothing is shared.
        if (back) {
            f.router().pop();
            QVERIFY(spinUntil([&] { return !f.shared().isEmpty(); }));
            QCOMPARE(f.shared(), QStringList{f.audioOf(id)});
        } else {
            f.router().go(QStringLiteral("/home"));
            pumpEvents();
            QVERIFY(f.shared().isEmpty());
        }
    }

    void draftsRefreshAfterTheEditor()
    {
        WorkPagesFixture f;
        f.add("draft");
        f.signedIn();
        auto page = f.open<MyDraftsPageState>(QStringLiteral("myDrafts"));
        QVERIFY(f.loaded(*page));
        const int before = f.listRequests();
        // The editing task is awaited only after the pop, so its refresh after the editor counts
        // as exactly one more list request and shows both drafts.
        auto editing = page->runEditDraft(0);
        QCOMPARE(f.topRoute(), QStringLiteral("dubbing"));
        QVERIFY(f.router().rootStack().last().args.value(QStringLiteral("extra")).value<Work>().isDraft());
        f.add("draft");
        f.router().pop();
        QCoro::waitFor(std::move(editing));
        QCOMPARE(f.listRequests(), before + 1);
        QCOMPARE(page->model().rowCount(), 2);

        // The works page does not refresh after the editor.
        f.add("completed");
        auto works = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*works));
        const int worksBefore = f.listRequests();
        // make pushes the editor. Popping it and pumping events must issue no list request from
        // the works page.
        works->make(0);
        f.router().pop();
        pumpEvents();
        QCOMPARE(f.listRequests(), worksBefore);
    }

    // Logout clears signedIn, empties the model, and returns worksProvider's state to
    // WorkListStateInitial.
    void signingOutEmptiesTheLists()
    {
        WorkPagesFixture f;
        f.addMany("completed", 2);
        f.signedIn();
        auto page = f.open<MyWorksPageState>(QStringLiteral("myWorks"));
        QVERIFY(f.loaded(*page));
        QCoro::waitFor(f.auth().logout());
        QVERIFY(!page->signedIn());
        QCOMPARE(page->model().rowCount(), 0);
        QVERIFY(f.container.read(worksProvider).state() == WorkListState(WorkListStateInitial{}));
    }
};

// Runs the slots without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_GUILESS_MAIN(TestWorkListPages)
#include "test_work_list_pages.moc"
