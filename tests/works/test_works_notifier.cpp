/*
 * Tests the works and drafts list notifiers against a fake dubbing service. WorksFixture seeds the
 * fake with completed works and one draft, signs in, and offers request counting and a way to hold
 * list answers on the fixture's clock. Tests drive loading, further pages, refresh, selection and
 * deletion, then check the WorkListState variant, the ids in order and the GET and DELETE requests
 * the service saw. Several tests hold one request with answerLate, start a competing request, then
 * advance the clock so the held answer lands second, showing which result wins.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/works/providers/drafts_notifier.h"
#include "features/works/providers/works_notifier.h"
#include "support/app_fixture.h"
#include "support/fake_dubbing_routes.h"

namespace {
const QString kWorksPath = QStringLiteral("/api/v1/dubbing-works");

// A signed-in account with `completed` works and one draft.
struct WorksFixture : AppFixture {
    // The work routes share the fixture's clock, so delayed answers move only when a test advances
    // it.
    std::shared_ptr<FakeWorks> works = addWorkRoutes(service, &clock);

    explicit WorksFixture(int completed)
    {
        for (int i = 0; i < completed; ++i)
            works->add("completed", QJsonObject{{"dubbing_name", QStringLiteral("作品%1").arg(i + 1)}});
        works->add("draft", QJsonObject{{"dubbing_name", "草稿"}});
        // Sign-in comes last, after the fake holds every record.
        signedIn();
    }
    WorksNotifier &notifier() { return container.read(worksProvider); }
    // Answers to the list after `ms` on the clock until `answerNow`.
    void answerLate(int ms) { service.delay(kWorksPath, ms); }
    // Only requests made after this answer at once; a request already held keeps its delay until
    // the clock moves.
    void answerNow() { service.clearFaults(kWorksPath); }
    // Waits until the service has seen `count` list requests.
    bool listRequests(int count)
    {
        // spinUntil keeps the event loop running, so coroutines that have not yet sent their
        // request get to send it.
        return spinUntil([&] { return service.count("GET", kWorksPath) >= count; });
    }
    QStringList ids()
    {
        QStringList out;
        // Any state other than loaded reads as no ids.
        if (const WorkListStateLoaded *loaded = notifier().loaded()) {
            for (const Work &work : loaded->works)
                out << work.id;
        }
        return out;
    }
};
} // namespace

class TestWorksNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsTheFirstPageOfCompletedWorks()
    {
        WorksFixture f(25);
        WorksNotifier &n = f.notifier();
        // A fresh notifier is initial, and calling loadWorks switches it to loading before the
        // coroutine is awaited.
        QVERIFY(n.state() == WorkListState(WorkListStateInitial{}));
        auto load = n.loadWorks();
        QVERIFY(n.state() == WorkListState(WorkListStateLoading{}));
        QCoro::waitFor(std::move(load));
        const WorkListStateLoaded *loaded = n.loaded();
        QVERIFY(loaded);
        QCOMPARE(loaded->works.size(), 20); // one page; drafts never listed
        QVERIFY(loaded->hasMore);
        // The first list request filters on status completed.
        QCOMPARE(f.service.requests("GET", kWorksPath).value(0).queryValue("status"), QStringLiteral("completed"));

        // With 25 seeded works, the first page holds 20 and the second the remaining 5, after
        // which hasMore is false and there is no cursor.
        QCoro::waitFor(n.loadMore());
        QCOMPARE(n.loaded()->works.size(), 25);
        QVERIFY(!n.loaded()->hasMore);
        QCOMPARE(n.loaded()->nextCursor, std::nullopt);
        const int requests = f.service.count("GET", kWorksPath);
        QCoro::waitFor(n.loadMore()); // nothing further
        QCOMPARE(f.service.count("GET", kWorksPath), requests);
    }

    void errorsSelectionAndRefresh()
    {
        WorksFixture f(3);
        WorksNotifier &n = f.notifier();
        // One failed GET turns the first load into the error state; the retry then loads all 3
        // works.
        f.service.failNext("GET", kWorksPath, 500, "internal_server_error");
        QCoro::waitFor(n.loadWorks());
        QVERIFY(std::holds_alternative<WorkListStateError>(n.state()));
        QCoro::waitFor(n.loadMore()); // not loaded: nothing
        QCoro::waitFor(n.loadWorks());
        QCOMPARE(f.ids().size(), 3);

        // Entering select mode with an id selects it; toggling a second id twice leaves only the
        // first one selected.
        n.toggleSelectMode(f.ids().value(0));
        n.toggleSelection(f.ids().value(1));
        n.toggleSelection(f.ids().value(1));
        QCOMPARE(n.loaded()->selectedIds, QStringList{f.ids().value(0)});
        // A successful refresh reports applied, leaves select mode and clears the selection.
        QCOMPARE(awaitTask(n.refresh()), PageOutcome::applied);
        QVERIFY(!n.loaded()->isSelectMode);
        QVERIFY(n.loaded()->selectedIds.isEmpty());

        QVERIFY(!awaitTask(n.deleteSelected())); // empty selection sends nothing
        const QString gone = f.ids().value(1);
        // Select mode with a single id deletes just that record and leaves select mode.
        n.toggleSelectMode(gone);
        QVERIFY(awaitTask(n.deleteSelected()));
        QVERIFY(!f.ids().contains(gone));
        QVERIFY(!n.loaded()->isSelectMode);
    }

    // A refresh that replaced a first load still under way and then failed shows the error
    // rather than loading for ever.
    void aFailedRefreshOverAFirstLoadShowsTheError()
    {
        WorksFixture f(3);
        WorksNotifier &n = f.notifier();
        f.answerLate(1000);
        auto load = n.loadWorks();
        // The first load's request is held for 1000 ms, while the refresh's request answers at
        // once and gets the 500 from failNext.
        QVERIFY(f.listRequests(1));
        f.answerNow();
        f.service.failNext("GET", kWorksPath, 500, "internal_server_error");
        QCOMPARE(awaitTask(n.refresh()), PageOutcome::failed);
        // Releasing the first load's answer does not override the refresh's failure, so the state
        // stays error.
        f.clock.advance(std::chrono::milliseconds(1000));
        QCoro::waitFor(std::move(load));
        QVERIFY(std::holds_alternative<WorkListStateError>(n.state()));
    }

    void draftsListTheirOwnStatus()
    {
        WorksFixture f(3);
        // These 21 extra drafts plus the fixture's one make 22: a first page of 20 and a second
        // page of 2.
        for (int i = 0; i < 21; ++i)
            f.works->add("draft", QJsonObject{{"dubbing_name", QStringLiteral("草稿%1").arg(i)}});
        DraftsNotifier &drafts = f.container.read(draftsProvider);
        QCoro::waitFor(drafts.loadDrafts());
        QCOMPARE(drafts.loaded()->works.size(), 20);
        QCoro::waitFor(drafts.loadMore());
        QCOMPARE(drafts.loaded()->works.size(), 22);
        for (const Work &work : drafts.loaded()->works)
            QVERIFY(work.isDraft());
        // Every list request the drafts notifier sent asked for status draft.
        for (const FakeRequest &r : f.service.requests("GET", kWorksPath))
            QCOMPARE(r.queryValue("status"), QStringLiteral("draft"));
        QVERIFY(f.notifier().state() == WorkListState(WorkListStateInitial{})); // a list of its own
    }

    // A further page that answers after a refresh started is dropped, whenever it arrives.
    void aPageAfterARefreshIsDropped()
    {
        WorksFixture f(45);
        WorksNotifier &n = f.notifier();
        QCoro::waitFor(n.loadWorks());
        // Request 1 was the first load; request 2, the further page, is held.
        f.answerLate(1000);
        auto more = n.loadMore();
        QVERIFY(f.listRequests(2));
        f.answerNow();
        QCOMPARE(awaitTask(n.refresh()), PageOutcome::applied);
        f.clock.advance(std::chrono::milliseconds(1000));
        QCoro::waitFor(std::move(more));
        // The released page is dropped: the list keeps the refresh's 20 ids, its cursor c20 and no
        // loading flag.
        QCOMPARE(f.ids().size(), 20);
        QVERIFY(n.loaded()->hasMore && !n.loaded()->isLoadingMore);
        QCOMPARE(n.loaded()->nextCursor, std::optional<QString>(QStringLiteral("c20")));

        // An older first page is dropped too: the later request wins.
        f.works->add("completed", QJsonObject{{"dubbing_name", "新作品"}});
        // Request 3 was the first refresh; request 4, this older refresh, is held.
        f.answerLate(1000);
        auto older = n.refresh();
        QVERIFY(f.listRequests(4));
        f.answerNow();
        f.works->add("completed", QJsonObject{{"dubbing_name", "更新的作品"}});
        // The later refresh applies at once; when the held one finally answers, it reports
        // overtaken and the first id stays the later refresh's.
        QCOMPARE(awaitTask(n.refresh()), PageOutcome::applied);
        const QString newest = f.ids().value(0);
        f.clock.advance(std::chrono::milliseconds(1000));
        QCOMPARE(awaitTask(std::move(older)), PageOutcome::overtaken);
        QCOMPARE(f.ids().value(0), newest);
    }

    void aToggleDuringAFetchSurvives()
    {
        WorksFixture f(45);
        WorksNotifier &n = f.notifier();
        QCoro::waitFor(n.loadWorks());
        f.answerLate(1000);
        auto more = n.loadMore();
        QVERIFY(f.listRequests(2));
        // Select mode entered while the further page is in flight survives the merge: after it
        // lands there are 40 ids, and the fourth is still the only one selected.
        n.toggleSelectMode(f.ids().value(3));
        f.clock.advance(std::chrono::milliseconds(1000));
        QCoro::waitFor(std::move(more));
        QCOMPARE(f.ids().size(), 40);
        QVERIFY(n.loaded()->isSelectMode);
        QCOMPARE(n.loaded()->selectedIds, QStringList{f.ids().value(3)});
        QVERIFY(!n.loaded()->isLoadingMore);
    }

    // The records deleted before the failing one leave the list; the rest stay selected.
    void aPartialDeleteKeepsWhatFailed()
    {
        WorksFixture f(5);
        WorksNotifier &n = f.notifier();
        QCoro::waitFor(n.loadWorks());
        const QStringList all = f.ids();
        // Selects ids 0, 2 and 4; their deletes run in that order, and the one for id 2 fails.
        n.toggleSelectMode(all[0]);
        n.toggleSelection(all[2]);
        n.toggleSelection(all[4]);
        f.service.failNext("DELETE", kWorksPath + u'/' + all[2], 500, "internal_server_error");
        QVERIFY(!awaitTask(n.deleteSelected()));
        // Only id 0 has left the list; id 4 was never tried, as its DELETE count of zero shows.
        QCOMPARE(f.ids(), (QStringList{all[1], all[2], all[3], all[4]}));
        QVERIFY(n.loaded()->isSelectMode);
        QCOMPARE(n.loaded()->selectedIds, (QStringList{all[2], all[4]}));
        QCOMPARE(f.service.count("DELETE", kWorksPath + u'/' + all[4]), 0);
        // The retry deletes the rest and leaves select mode.
        QVERIFY(awaitTask(n.deleteSelected()));
        QCOMPARE(f.ids(), (QStringList{all[1], all[3]}));
        QVERIFY(!n.loaded()->isSelectMode);
    }

    void signingOutReturnsToInitial()
    {
        WorksFixture f(25);
        WorksNotifier &n = f.notifier();
        QCoro::waitFor(n.loadWorks());
        f.answerLate(1000);
        auto more = n.loadMore();
        auto refresh = n.refresh();
        // The three requests are the first load, the held further page and the refresh.
        QVERIFY(f.listRequests(3));
        // Logging out resets the list to initial at once, while both requests are still held.
        QCoro::waitFor(f.auth().logout());
        QVERIFY(n.state() == WorkListState(WorkListStateInitial{}));
        f.clock.advance(std::chrono::milliseconds(1000));
        QCoro::waitFor(std::move(more));
        // Once released, neither answer brings the list back: the refresh reports overtaken and
        // the state stays initial.
        QCOMPARE(awaitTask(std::move(refresh)), PageOutcome::overtaken);
        QVERIFY(n.state() == WorkListState(WorkListStateInitial{}));
    }
};

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code.
QTEST_GUILESS_MAIN(TestWorksNotifier)
#include "test_works_notifier.moc"
