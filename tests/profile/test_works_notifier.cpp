/*
 * Checks WorksNotifier on a fake works server: the paged load of completed works, what errors and
 * extra loadMore calls do, selection mode, refresh and deletion. WorksFixture seeds the fake
 * routes with completed works and one draft before signing in. Each test then drives the notifier
 * through its tasks and reads the loaded list's ids.
 */
#include "features/profile/providers/works_notifier.h"
#include "support/app_fixture.h"
#include "support/fake_dubbing_routes.h"

namespace {
const QString kWorksPath = QStringLiteral("/api/v1/dubbing-works");

// A signed-in account with `completed` works and one draft.
struct WorksFixture : AppFixture {
    // Initialised before the constructor body runs, so the routes exist when works are added; they
    // share the fixture's fake clock.
    std::shared_ptr<FakeWorks> works = addWorkRoutes(service, &clock);

    explicit WorksFixture(int completed)
    {
        for (int i = 0; i < completed; ++i)
            works->add("completed", QJsonObject{{"dubbing_name", QStringLiteral("作品%1").arg(i + 1)}});
        works->add("draft", QJsonObject{{"dubbing_name", "草稿"}});
        // Signs in after seeding, so the first load already sees every work.
        signedIn();
    }
    WorksNotifier &notifier() { return container.read(worksProvider); }
    QStringList ids()
    {
        QStringList out;
        // loaded() is null outside the Loaded state, which gives an empty id list.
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
        // 25 completed works span two pages of 20.
        WorksFixture f(25);
        WorksNotifier &n = f.notifier();
        QVERIFY(n.state() == WorkListState(WorkListStateInitial{}));
        auto load = n.loadWorks();
        // The state turns to Loading as soon as loadWorks is called, before the task is awaited.
        QVERIFY(n.state() == WorkListState(WorkListStateLoading{}));
        QCoro::waitFor(std::move(load));
        const WorkListStateLoaded *loaded = n.loaded();
        QVERIFY(loaded);
        QCOMPARE(loaded->works.size(), 20); // one page; drafts never listed
        QVERIFY(loaded->hasMore);
        QCOMPARE(f.service.requests("GET", kWorksPath).value(0).queryValue("status"), QStringLiteral("completed"));

        QCoro::waitFor(n.loadMore());
        QCOMPARE(n.loaded()->works.size(), 25);
        QVERIFY(!n.loaded()->hasMore);
        QCOMPARE(n.loaded()->nextCursor, std::nullopt);
        // With no cursor left, loadMore sends no request; the count proves it.
        const int requests = f.service.count("GET", kWorksPath);
        QCoro::waitFor(n.loadMore()); // nothing further
        QCOMPARE(f.service.count("GET", kWorksPath), requests);
    }

    void errorsSelectionAndRefresh()
    {
        WorksFixture f(3);
        WorksNotifier &n = f.notifier();
        f.service.failNext("GET", kWorksPath, 500, "internal_server_error");
        QCoro::waitFor(n.loadWorks());
        QVERIFY(std::holds_alternative<WorkListStateError>(n.state()));
        // Called in the error state, loadMore changes nothing.
        QCoro::waitFor(n.loadMore()); // not loaded: nothing
        QCoro::waitFor(n.loadWorks());
        QCOMPARE(f.ids().size(), 3);

        // Entering select mode with an id selects it; toggling a second id twice leaves only the
        // first selected.
        n.toggleSelectMode(f.ids().value(0));
        n.toggleSelection(f.ids().value(1));
        n.toggleSelection(f.ids().value(1));
        QCOMPARE(n.loaded()->selectedIds, QStringList{f.ids().value(0)});
        QVERIFY(awaitTask(n.refresh()));
        QVERIFY(!n.loaded()->isSelectMode);
        QVERIFY(n.loaded()->selectedIds.isEmpty());

        // The refresh cleared the selection, so the delete reports false.
        QVERIFY(!awaitTask(n.deleteSelected())); // empty selection sends nothing
        const QString gone = f.ids().value(1);
        n.toggleSelectMode(gone);
        QVERIFY(awaitTask(n.deleteSelected()));
        QVERIFY(!f.ids().contains(gone));
        QVERIFY(!n.loaded()->isSelectMode);
    }
};

QTEST_GUILESS_MAIN(TestWorksNotifier)
#include "test_works_notifier.moc"
