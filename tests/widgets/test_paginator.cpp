#include "shared/widgets/paged_list.h"
#include "shared/widgets/paginator_footer_state.h"
#include "shared/widgets/paginator_state.h"
#include "shared/widgets/pull_to_refresh_state.h"

#include <coroutine>
#include <QSignalSpy>
#include <QTest>

namespace {

// A one-shot latch the fakes wait on, so a test decides when an answer arrives. Opening it
// resumes the waiter at once.
class Gate {
public:
    // What a coroutine awaits; copyable, as the promise may copy it.
    struct Wait {
        Gate *gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) const noexcept { gate->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Wait wait() { return Wait{this}; }

    void open()
    {
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// A list's gestures, each call parked until the test opens its gate.
class FakeSource : public QObject, public PagingSource {
    Q_OBJECT
    Q_INTERFACES(PagingSource)
public:
    bool canRefresh() const override { return refreshable; }
    bool canLoadMore() const override { return loadsMore; }

    QCoro::Task<> refresh() override
    {
        ++refreshes;
        auto gate = std::make_shared<Gate>();
        refreshGates.append(gate);
        co_await gate->wait();
    }
    QCoro::Task<> loadMore() override
    {
        ++loadMores;
        auto gate = std::make_shared<Gate>();
        loadMoreGates.append(gate);
        co_await gate->wait();
        ++loadMoresDone;
    }

    bool refreshable = true;
    bool loadsMore = true;
    int refreshes = 0;
    int loadMores = 0;
    int loadMoresDone = 0;
    QList<std::shared_ptr<Gate>> refreshGates;
    QList<std::shared_ptr<Gate>> loadMoreGates;
};

struct Item {
    QString id; // the name shown
};

// A list endpoint whose answers the test scripts and releases one by one.
class FakeListApi : public QObject {
    Q_OBJECT
public:
    QCoro::Task<ApiResult<Page<Item>>> fetch(std::optional<QString> cursor)
    {
        cursors.append(cursor.value_or(QStringLiteral("<first>")));
        auto gate = std::make_shared<Gate>();
        gates.append(gate);
        co_await gate->wait();
        co_return answers.takeFirst();
    }

    static ApiResult<Page<Item>> page(QStringList names, std::optional<QString> next)
    {
        Page<Item> p;
        for (const QString &n : names)
            p.items.append(Item{n});
        p.pagination.nextCursor = std::move(next);
        return ApiOk(p);
    }

    QStringList cursors;
    QList<ApiResult<Page<Item>>> answers;
    QList<std::shared_ptr<Gate>> gates;
};

std::unique_ptr<PagedList<Item>> makeList(FakeListApi &api)
{
    return std::make_unique<PagedList<Item>>(
        [&api](std::optional<QString> cursor) { return api.fetch(std::move(cursor)); },
        QHash<int, QByteArray>{{Qt::UserRole, "name"}},
        [](const Item &item, int role) { return role == Qt::UserRole ? QVariant(item.id) : QVariant(); });
}

QStringList names(const PagedList<Item> &list)
{
    QStringList out;
    for (const Item &item : list.items())
        out.append(item.id);
    return out;
}

} // namespace

class TestPaginator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choosesTheViewInOrder_data()
    {
        QTest::addColumn<bool>("isLoading");
        QTest::addColumn<bool>("isEmpty");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<PaginatorState::View>("view");
        using V = PaginatorState::View;
        QTest::newRow("first load") << true << true << QString() << V::Loading;
        QTest::newRow("first load beats an old error") << true << true << QStringLiteral("网络错误") << V::Loading;
        QTest::newRow("failed with nothing") << false << true << QStringLiteral("网络错误") << V::Error;
        QTest::newRow("nothing") << false << true << QString() << V::Empty;
        QTest::newRow("reload keeps the items") << true << false << QString() << V::List;
        QTest::newRow("failure keeps the items") << false << false << QStringLiteral("网络错误") << V::List;
        QTest::newRow("items") << false << false << QString() << V::List;
    }
    void choosesTheViewInOrder()
    {
        QFETCH(bool, isLoading);
        QFETCH(bool, isEmpty);
        QFETCH(QString, errorText);
        QFETCH(PaginatorState::View, view);
        PaginatorState state;
        state.setIsLoading(isLoading);
        state.setIsEmpty(isEmpty);
        state.setErrorText(errorText);
        QCOMPARE(state.view(), view);
    }

    void loadsMoreOnceNearTheEnd()
    {
        FakeSource source;
        PaginatorState state;
        state.setSource(&source);
        state.setThreshold(200);

        state.scrolled(500, 1000); // 300 px from the end
        QCOMPARE(source.loadMores, 0);
        state.scrolled(800, 1000); // exactly at the threshold
        QCOMPARE(source.loadMores, 1);
        QVERIFY(state.isLoadingMore());

        // Updates while the page loads are dropped, not queued.
        state.scrolled(900, 1000);
        state.scrolled(1000, 1000);
        QCOMPARE(source.loadMores, 1);

        source.loadMoreGates.first()->open();
        QVERIFY(!state.isLoadingMore());
        state.scrolled(1000, 1000);
        QCOMPARE(source.loadMores, 2);
    }

    // A view first measures its rows by an estimate, longer than they turn out once laid out:
    // rows that settle shorter than the view leave it unfilled and unscrollable, so the next
    // page is asked for then.
    void anUnfilledViewAsksWhicheverLengthChanged()
    {
        FakeSource source;
        PaginatorState state;
        state.setSource(&source);
        state.setThreshold(200);

        state.measured(0, 2024, 1237); // estimated: the rows would fill the view
        QCOMPARE(source.loadMores, 0);
        state.measured(0, 1144, 1237); // laid out: 20 rows of 56 px and the margins
        QCOMPARE(source.loadMores, 1);
        // The page came empty and its footer goes: not asked again.
        source.loadMoreGates.first()->open();
        state.measured(0, 1100, 1237);
        QCOMPARE(source.loadMores, 1);
    }

    void loadMoreNeedsTheListAndTheGesture()
    {
        FakeSource source;
        PaginatorState state;
        state.scrolled(1000, 1000); // no source at all
        state.setSource(&source);
        state.setIsEmpty(true); // the empty view has no end-of-list detection
        state.scrolled(1000, 1000);
        state.setIsEmpty(false);
        source.loadsMore = false;
        state.scrolled(1000, 1000);
        QCOMPARE(source.loadMores, 0);
        QVERIFY(!state.isLoadingMore());
    }

    void refreshFromTheEmptyAndErrorViews_data()
    {
        QTest::addColumn<QString>("errorText");
        QTest::newRow("empty view") << QString();
        QTest::newRow("error view") << QStringLiteral("网络错误");
    }
    void refreshFromTheEmptyAndErrorViews()
    {
        QFETCH(QString, errorText);
        FakeSource source;
        PaginatorState state;
        state.setIsEmpty(true);
        state.setErrorText(errorText);
        QVERIFY(!state.refreshable()); // without a source: no pull, no retry button

        state.setSource(&source);
        QVERIFY(state.refreshable());
        state.refresh();
        QCOMPARE(source.refreshes, 1);
        QVERIFY(state.isRefreshing());
        state.refresh(); // a second pull while one runs
        QCOMPARE(source.refreshes, 1);

        source.refreshGates.first()->open();
        QVERIFY(!state.isRefreshing());
        state.refresh();
        QCOMPARE(source.refreshes, 2);

        source.refreshable = false;
        QVERIFY(!state.refreshable());
    }

    void refreshRunsBesideLoadMore()
    {
        FakeSource source;
        PaginatorState state;
        state.setSource(&source);
        state.scrolled(1000, 1000);
        state.refresh();
        QCOMPARE(source.loadMores, 1);
        QCOMPARE(source.refreshes, 1);
        source.refreshGates.first()->open();
        QVERIFY(state.isLoadingMore()); // the page still loads
        source.loadMoreGates.first()->open();
        QVERIFY(!state.isLoadingMore());
    }

    // The list left the screen before its page came. The page still lands in the list and the
    // list takes the next Paginator's gestures; the gone Paginator is not touched when its call
    // ends (the sanitizer build reports a use after free if it is).
    void survivesItsSourceAnswer()
    {
        FakeSource source;
        auto state = std::make_unique<PaginatorState>();
        state->setSource(&source);
        state->scrolled(1000, 1000);
        QCOMPARE(source.loadMores, 1);
        state.reset();
        source.loadMoreGates.first()->open();
        QCOMPARE(source.loadMoresDone, 1);

        PaginatorState next;
        next.setSource(&source);
        next.scrolled(1000, 1000);
        QCOMPARE(source.loadMores, 2);
        QVERIFY(next.isLoadingMore());
        source.loadMoreGates.last()->open();
        QCOMPARE(source.loadMoresDone, 2);
        QVERIFY(!next.isLoadingMore());
    }

    void footerShowsWhatIsGoingOn_data()
    {
        QTest::addColumn<bool>("isLoadingMore");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<PaginatorFooterState::Mode>("mode");
        using M = PaginatorFooterState::Mode;
        QTest::newRow("loading, more left") << true << true << M::LoadingMore;
        QTest::newRow("loading the last") << true << false << M::LoadingMore;
        QTest::newRow("more left") << false << true << M::Nothing;
        QTest::newRow("the end") << false << false << M::NoMore;
    }
    void footerShowsWhatIsGoingOn()
    {
        QFETCH(bool, isLoadingMore);
        QFETCH(bool, hasMore);
        QFETCH(PaginatorFooterState::Mode, mode);
        PaginatorFooterState footer;
        footer.setIsLoadingMore(isLoadingMore);
        footer.setHasMore(hasMore);
        QCOMPARE(footer.mode(), mode);
    }

    void pullArmsAtTheTrigger_data()
    {
        QTest::addColumn<qreal>("pull");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<PullToRefreshState::Phase>("phase");
        using P = PullToRefreshState::Phase;
        QTest::newRow("resting") << 0.0 << false << P::Idle;
        QTest::newRow("pulling") << 79.0 << false << P::Pulling;
        QTest::newRow("at the trigger") << 80.0 << false << P::Armed;
        QTest::newRow("beyond") << 140.0 << false << P::Armed;
        QTest::newRow("while refreshing") << 140.0 << true << P::Refreshing;
    }
    void pullArmsAtTheTrigger()
    {
        QFETCH(qreal, pull);
        QFETCH(bool, refreshing);
        QFETCH(PullToRefreshState::Phase, phase);
        PullToRefreshState state;
        state.setPullDistance(pull);
        state.setRefreshing(refreshing);
        QCOMPARE(state.phase(), phase);
        QCOMPARE(state.release(), phase == PullToRefreshState::Phase::Armed);
    }

    // Wheel steps pull only at the list's top, towards it, and only past the trigger; anything
    // else starts over, and a pull that rests short of the trigger goes back.
    void wheelPullsAtTheTopOnly_data()
    {
        QTest::addColumn<QList<qreal>>("steps");
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<int>("firesAt"); // the step that asks for the refresh, -1 for none
        QTest::newRow("three notches") << QList<qreal>{30, 30, 30} << true << false << 2;
        QTest::newRow("two notches only pull") << QList<qreal>{30, 30} << true << false << -1;
        QTest::newRow("a nudge") << QList<qreal>{5} << true << false << -1;
        QTest::newRow("a touchpad stroke") << QList<qreal>{50, 40} << true << false << 1;
        QTest::newRow("scrolling further down the list") << QList<qreal>{30, 30, 30, 30} << false << false << -1;
        QTest::newRow("a step away from the top starts over") << QList<qreal>{30, 30, -10, 30, 30} << true << false
                                                              << -1;
        QTest::newRow("while a refresh runs") << QList<qreal>{90} << true << true << -1;
    }
    void wheelPullsAtTheTopOnly()
    {
        QFETCH(QList<qreal>, steps);
        QFETCH(bool, atTop);
        QFETCH(bool, refreshing);
        QFETCH(int, firesAt);
        PullToRefreshState state;
        state.setRefreshing(refreshing);
        int fired = -1;
        for (int i = 0; i < steps.size(); ++i) {
            if (state.wheel(steps.at(i), atTop)) {
                QCOMPARE(fired, -1);
                fired = i;
                // Spent: the header waits for the refresh, not for more wheel.
                QCOMPARE(state.phase(), PullToRefreshState::Phase::Idle);
            }
        }
        QCOMPARE(fired, firesAt);
        if (fired < 0 && !refreshing) {
            const bool pulled = atTop && steps.last() > 0;
            QCOMPARE(state.phase(), pulled ? PullToRefreshState::Phase::Pulling : PullToRefreshState::Phase::Idle);
            state.endWheel();
            QCOMPARE(state.phase(), PullToRefreshState::Phase::Idle);
        }
    }

    void pagedListAppendsPagesAsRows()
    {
        FakeListApi api;
        auto list = makeList(api);
        QSignalSpy inserted(list.get(), &QAbstractItemModel::rowsInserted);

        list->refresh();
        QVERIFY(list->isLoading());
        QVERIFY(list->isEmpty());
        list->loadMore(); // no cursor yet: nothing to ask for
        QCOMPARE(api.cursors, QStringList{QStringLiteral("<first>")});

        api.answers.append(FakeListApi::page({"a", "b"}, QStringLiteral("c2")));
        api.gates.last()->open();
        QVERIFY(!list->isLoading());
        QVERIFY(list->hasMore());
        QCOMPARE(names(*list), (QStringList{"a", "b"}));

        list->loadMore();
        list->loadMore(); // one page at a time
        QCOMPARE(api.cursors, (QStringList{"<first>", "c2"}));
        QVERIFY(list->isLoadingMore());
        api.answers.append(FakeListApi::page({"c"}, std::nullopt));
        api.gates.last()->open();
        QCOMPARE(names(*list), (QStringList{"a", "b", "c"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(inserted.first().at(2).toInt(), 2);
        QVERIFY(!list->hasMore());
        QCOMPARE(list->data(list->index(2), Qt::UserRole).toString(), QStringLiteral("c"));

        list->loadMore(); // the last page came
        QCOMPARE(api.cursors.size(), 2);
    }

    void pagedListKeepsItsRowsOnFailure()
    {
        FakeListApi api;
        auto list = makeList(api);
        list->refresh();
        api.answers.append(FakeListApi::page({"a"}, QStringLiteral("c2")));
        api.gates.last()->open();

        list->loadMore();
        api.answers.append(ApiErr<Page<Item>>(ApiError(ApiErrorType::networkError)));
        api.gates.last()->open();
        QCOMPARE(names(*list), QStringList{"a"});
        QCOMPARE(list->errorText(), ApiError(ApiErrorType::networkError).text());
        QVERIFY(!list->isLoadingMore());
        QVERIFY(list->hasMore()); // the same page can be asked for again

        list->refresh();
        api.answers.append(ApiErr<Page<Item>>(ApiError(ApiErrorType::internalServer)));
        api.gates.last()->open();
        QCOMPARE(names(*list), QStringList{"a"});
        QCOMPARE(list->errorText(), ApiError(ApiErrorType::internalServer).text());
    }

    void pagedListDropsAPageOfTheListBeforeARefresh()
    {
        FakeListApi api;
        auto list = makeList(api);
        list->refresh();
        api.answers.append(FakeListApi::page({"a"}, QStringLiteral("c2")));
        api.gates.last()->open();

        list->loadMore();
        auto staleGate = api.gates.last();
        list->refresh();
        QVERIFY(!list->isLoadingMore());
        list->loadMore(); // the cursor is about to be replaced
        QCOMPARE(api.cursors, (QStringList{"<first>", "c2", "<first>"}));

        api.answers.append(FakeListApi::page({"old"}, std::nullopt)); // answer of the abandoned load-more
        api.answers.append(FakeListApi::page({"x", "y"}, QStringLiteral("n2")));
        staleGate->open();
        QCOMPARE(names(*list), QStringList{"a"});
        QVERIFY(list->isLoading());
        api.gates.last()->open();
        QCOMPARE(names(*list), (QStringList{"x", "y"}));
        QVERIFY(list->hasMore());
    }
};

QTEST_GUILESS_MAIN(TestPaginator)
#include "test_paginator.moc"
