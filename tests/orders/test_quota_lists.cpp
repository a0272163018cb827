/*
 * Tests the paged quota lists (order records, owned dubbing packages and per-package consumption)
 * through their notifiers and page states. Rows are seeded into the fixture's fake order store by
 * user or by package id. The tests then read back the cursors the fake service was asked for, the
 * items kept and the status each list ends in. Lists load pages of 20: load fetches the first
 * page, loadMore follows the cursor until hasMore is false, and refresh replaces the list. Page
 * states are attached after their route is pushed, and a sign-out resets a list to Initial until a
 * sign-in loads it again.
 */
#include "features/auth/providers/auth_notifier.h"
#include "features/orders/pages/quota_list_page_states.h"
#include "features/orders/providers/quota_lists.h"
#include "orders/order_fixture.h"
#include "shared/core/router.h"

#include <QSignalSpy>

namespace {
using QuotaStatus = QuotaListNotifier::Status;

QJsonObject orderRow(int i)
{
    return {{"id", QStringLiteral("o%1").arg(i)},
            {"trade_no", QStringLiteral("T%1").arg(i)},
            {"order_type", "purchase"},
            {"order_status", "completed"},
            {"total_fee", 990},
            {"pay_method", "wechat"},
            {"created_at", "2026-01-02T03:04:05Z"}};
}

// remain_count is i so that packages differ; these rows give ids p1, p2 and so on.
QJsonObject packageRow(int i)
{
    return {{"id", QStringLiteral("p%1").arg(i)}, {"price", 990}, {"total_count", 10}, {"remain_count", i}};
}

// One export consumption with ids c0, c1 and so on; the ids let the tests check order and
// duplicates.
QJsonObject consumptionRow(int i)
{
    return {{"id", QStringLiteral("c%1").arg(i)}, {"work_id", "w"}, {"source_type", "export"},
            {"deducted_count", 1}, {"created_at", "2026-01-02T03:04:05Z"}};
}

// Maps each request to the next_cursor it carried, with "<first>" for a request without one, so a
// paging sequence compares as a plain string list.
QStringList cursorsAsked(const QList<FakeRequest> &requests)
{
    QStringList out;
    for (const FakeRequest &request : requests)
        out << (request.hasQuery("next_cursor") ? request.queryValue("next_cursor") : QStringLiteral("<first>"));
    return out;
}
// Opens the order records page over the home page, as the user does; gives its list.
OrderRecordNotifier &openOrderRecords(OrderFixture &f, OrderRecordPageState &page)
{
    // go replaces the stack with home, and the records page is pushed over it, so the stack looks
    // as it does in use.
    f.router().go("/home");
    f.router().push("/order-record");
    // The container must be set before attach, which reads the order record list from it.
    page.setContainer(&f.container);
    page.attach();
    return f.container.read(orderRecordProvider);
}
} // namespace

class TestQuotaLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // 45 rows in pages of 20 give 20, 40 and then 45 items, with hasMore false after the third
    // page. A fourth loadMore sends nothing, so exactly three requests are made, with the cursors
    // first, "20" and "40".
    void orderRecordsPageToTheEnd()
    {
        OrderFixture f;
        for (int i = 0; i < 45; ++i)
            f.orders->records[f.user].append(orderRow(i));
        OrderRecordNotifier &notifier = f.container.read(orderRecordProvider);
        QCOMPARE(notifier.status(), QuotaStatus::Initial);
        auto loading = notifier.load();
        // The status is Loading as soon as load is called, before the task is awaited.
        QCOMPARE(notifier.status(), QuotaStatus::Loading);
        QCoro::waitFor(loading);
        QCOMPARE(notifier.status(), QuotaStatus::Loaded);
        QCOMPARE(notifier.items().size(), 20);
        QVERIFY(notifier.hasMore());
        QCoro::waitFor(notifier.loadMore());
        QCoro::waitFor(notifier.loadMore());
        QCOMPARE(notifier.items().size(), 45);
        QVERIFY(!notifier.hasMore());
        QCoro::waitFor(notifier.loadMore()); // the last page came: nothing is asked
        const QList<FakeRequest> sent = f.service.requests("GET", "/api/v1/orders");
        QCOMPARE(cursorsAsked(sent), (QStringList{"<first>", "20", "40"}));
        // The second request carries two status filters, the page size and the cursor, in that
        // order.
        QCOMPARE(sent.at(1).query, (QList<std::pair<QString, QString>>{
                                       {"status", "paid"}, {"status", "completed"}, {"page_size", "20"}, {"next_cursor", "20"}}));
        // Row 0's amount role formats the 990 fee as 9.90 followed by the currency sign.
        QCOMPARE(notifier.rows()->data(notifier.rows()->index(0), OrderRecordNotifier::AmountTextRole).toString(),
                 QStringLiteral("9.90元"));
    }

    void aPageAppendedKeepsEachRecordOnce_data()
    {
        QTest::addColumn<bool>("orders");
        QTest::newRow("order records") << true;
        QTest::newRow("consumption") << false;
    }
    // A row prepended after the first page shifts the rest down by one. The page at cursor 20 then
    // holds o19..o24, and o19 is already in the list. Each id is kept once, giving o0..o24 in
    // order with 25 rows, and o99 never appears.
    void aPageAppendedKeepsEachRecordOnce()
    {
        QFETCH(bool, orders);
        OrderFixture f;
        QList<QJsonObject> &stored = orders ? f.orders->records[f.user] : f.orders->consumptions["p1"];
        for (int i = 0; i < 25; ++i)
            stored.append(orders ? orderRow(i) : consumptionRow(i));
        // Holding the shared pointer keeps the watched consumption notifier alive for the whole
        // test.
        std::shared_ptr<DubbingConsumptionNotifier> consumption;
        QuotaListNotifier *notifier = &f.container.read(orderRecordProvider);
        if (!orders)
            notifier = (consumption = f.container.watch(dubbingConsumptionProvider, QStringLiteral("p1"))).get();
        // The ids are read through the typed notifier, since order records and consumptions are
        // different item types.
        const auto ids = [&] {
            QStringList out;
            if (orders)
                for (const OrderRecord &r : f.container.read(orderRecordProvider).items())
                    out << r.id;
            else
                for (const DubbingConsumption &c : consumption->items())
                    out << c.id;
            return out;
        };
        // The order list is loaded explicitly, because reading it from the container does not
        // start a load.
        if (orders)
            QCoro::waitFor(notifier->load());
        // The consumption loads by itself once watched.
        QVERIFY(spinUntil([&] { return notifier->status() == QuotaStatus::Loaded; }));
        QCOMPARE(ids().size(), 20);
        stored.prepend(orders ? orderRow(99) : consumptionRow(99)); // made meanwhile: the rest move down
        QCoro::waitFor(notifier->loadMore());
        QStringList expected;
        for (int i = 0; i < 25; ++i)
            expected << QString::fromLatin1(orders ? "o%1" : "c%1").arg(i);
        QCOMPARE(ids(), expected);
        QCOMPARE(notifier->rows()->rowCount(), 25);
    }

    // A failed loadMore quietly restores the list: it stays Loaded with 20 items, hasMore and no
    // load in progress. The retry asks for cursor 20 again and completes the list to 25.
    void failedLoadMoreAsksTheSameCursorAgain()
    {
        OrderFixture f;
        for (int i = 0; i < 25; ++i)
            f.orders->records[f.user].append(orderRow(i));
        OrderRecordNotifier &notifier = f.container.read(orderRecordProvider);
        QCoro::waitFor(notifier.load());
        f.service.failNext("GET", "/api/v1/orders", 500, "internal_server_error");
        QCoro::waitFor(notifier.loadMore());
        QCOMPARE(notifier.status(), QuotaStatus::Loaded); // silently restored
        QCOMPARE(notifier.items().size(), 20);
        QVERIFY(notifier.hasMore());
        QVERIFY(!notifier.isLoadingMore());
        QCoro::waitFor(notifier.loadMore());
        QCOMPARE(notifier.items().size(), 25);
        QCOMPARE(cursorsAsked(f.service.requests("GET", "/api/v1/orders")), (QStringList{"<first>", "20", "20"}));
    }

    // A failed refresh keeps the single row and shows one toast; the next refresh picks up the
    // second row and adds no toast.
    void refreshFailureKeepsTheListAndToasts()
    {
        OrderFixture f;
        f.orders->records[f.user].append(orderRow(1));
        OrderRecordPageState page;
        OrderRecordNotifier &notifier = openOrderRecords(f, page);
        QVERIFY(spinUntil([&] { return notifier.status() == QuotaStatus::Loaded; }));
        f.service.failNext("GET", "/api/v1/orders", 500, "internal_server_error");
        QCoro::waitFor(page.refresh());
        QCOMPARE(notifier.status(), QuotaStatus::Loaded);
        QCOMPARE(notifier.items().size(), 1);
        QCOMPARE(f.toaster->texts, QStringList{"刷新失败"});
        f.orders->records[f.user].append(orderRow(2));
        QCoro::waitFor(page.refresh());
        QCOMPARE(notifier.items().size(), 2);
        QCOMPARE(f.toaster->texts.size(), 1);
    }

    // Signed out, a quota list page follows (消费记录 offers the sign-in instead of a retry that
    // cannot succeed); signed in again, it loads by itself.
    void afterASignOutAndASignInTheListLoadsAgain_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::newRow("order records") << "orderRecord" << "/api/v1/orders";
        QTest::newRow("owned packages") << "myPackage" << "/api/v1/dubbing-packages";
        QTest::newRow("consumption") << "dubbingConsumption" << "/api/v1/dubbing-packages/consumptions";
    }
    // Each quota page loads once when attached. A logout flips signedIn with exactly one signal
    // and resets the list to Initial. Signing in again reloads it without any call from the test,
    // so the list's endpoint is asked twice in all.
    void afterASignOutAndASignInTheListLoadsAgain()
    {
        QFETCH(QString, route);
        QFETCH(QString, path);
        OrderFixture f;
        f.orders->records[f.user].append(orderRow(1));
        f.orders->packages[f.user] = {packageRow(1)};
        f.orders->consumptions["p1"].append(consumptionRow(1));
        f.router().go("/home");
        std::unique_ptr<QuotaListPageState> page;
        if (route == QLatin1String("orderRecord")) {
            page = std::make_unique<OrderRecordPageState>();
            f.router().pushNamed(route);
        } else if (route == QLatin1String("myPackage")) {
            page = std::make_unique<UserDubbingPackagePageState>();
            f.router().pushNamed(route);
        } else {
            // The consumption page needs the packageId argument from the pushed route before
            // attach, so setArgs comes first.
            auto consumption = std::make_unique<DubbingConsumptionPageState>();
            f.router().pushNamed(route, QStringLiteral("p1"));
            consumption->setArgs(f.router().rootStack().last().args);
            page = std::move(consumption);
        }
        page->setContainer(&f.container);
        page->attach();
        QVERIFY(page->signedIn());
        QVERIFY(spinUntil([&] { return page->list() && page->list()->status() == QuotaStatus::Loaded; }));
        QCOMPARE(f.service.count("GET", path), 1);
        // The spy is created after the first load, so it counts only the sign-out change.
        QSignalSpy signedInChanged(page.get(), &QuotaListPageState::signedInChanged);

        AuthNotifier &auth = f.container.read(authProvider);
        QCoro::waitFor(auth.logout());
        QVERIFY(!page->signedIn());
        QCOMPARE(signedInChanged.size(), 1);
        QCOMPARE(page->list()->status(), QuotaStatus::Initial);

        f.signedIn();
        QVERIFY(page->signedIn());
        QVERIFY(spinUntil([&] { return page->list()->status() == QuotaStatus::Loaded && !page->list()->isEmpty(); }));
        QCOMPARE(f.service.count("GET", path), 2);
    }

    // A pull still out at a sign-out belongs to nobody when its answer comes: the old account's
    // rows do not come back, a failure is not toasted over the signed-out page, and the header's
    // profile is not asked for without an account.
    void pullAnsweredAfterASignOutIsDropped_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("fails");
        QTest::newRow("packages answered") << QStringLiteral("/api/v1/dubbing-packages") << false;
        QTest::newRow("orders failed") << QStringLiteral("/api/v1/orders") << true;
    }
    // A pull still out at logout is dropped when answered: no toast, no profile load, and the list
    // stays empty and Initial, whether the answer succeeds or fails.
    void pullAnsweredAfterASignOutIsDropped()
    {
        QFETCH(QString, list);
        QFETCH(bool, fails);
        OrderFixture f;
        f.orders->records[f.user].append(orderRow(1));
        f.orders->packages[f.user] = {packageRow(1), packageRow(2)};
        std::unique_ptr<QuotaListPageState> page;
        if (list.endsWith(QLatin1String("orders"))) {
            page = std::make_unique<OrderRecordPageState>();
            f.router().push("/order-record");
        } else {
            page = std::make_unique<UserDubbingPackagePageState>();
            f.router().push("/my-package");
        }
        page->setContainer(&f.container);
        page->attach();
        QuotaListNotifier *notifier = page->list();
        QVERIFY(spinUntil([&] { return notifier->status() == QuotaStatus::Loaded; }));

        // The endpoint's answer is held for 1000 on the fixture clock, so the refresh is still out
        // when the logout happens.
        f.service.delay(list, 1000);
        if (fails)
            f.service.failNext("GET", list, 500, "internal_server_error");
        auto pulling = page->refresh();
        // The wait ends once the second request, which is the refresh, has been sent.
        QVERIFY(spinUntil([&] { return f.service.count("GET", list) == 2; }));
        QCoro::waitFor(f.container.read(authProvider).logout());
        QVERIFY(!page->signedIn());
        // The profile count is taken after the logout, so only loads set off by the late answer
        // would change it.
        const int profileLoads = f.service.count("GET", "/api/v1/users/profile");
        // Advancing the clock releases the held answer.
        f.clock.advance(1000ms);
        QCoro::waitFor(pulling);
        // Whatever the answer set off has reached the service.
        QVERIFY(spinUntil([&] { return !f.requestOut(); }));
        QCOMPARE(f.toaster->texts, QStringList());
        QCOMPARE(f.service.count("GET", "/api/v1/users/profile"), profileLoads);
        QVERIFY(notifier->isEmpty());
        QCOMPARE(notifier->status(), QuotaStatus::Initial);
    }

    // A 200 body without a paging block is an error with a non-empty message. A 503 then sets the
    // server's message. With nothing scripted and no rows stored, the third load is Loaded and
    // empty.
    void firstLoadErrorAndEmpty()
    {
        OrderFixture f;
        OrderRecordNotifier &notifier = f.container.read(orderRecordProvider);
        f.service.enqueue("GET", "/api/v1/orders", FakeReply::json(200, QJsonObject{{"data", QJsonArray{}}}));
        QCoro::waitFor(notifier.load());
        QCOMPARE(notifier.status(), QuotaStatus::Error); // no pagination block
        QVERIFY(!notifier.errorMessage().isEmpty());
        f.service.failNext("GET", "/api/v1/orders", 503, "service_unavailable", QStringLiteral("维护中"));
        QCoro::waitFor(notifier.load());
        QCOMPARE(notifier.errorMessage(), QStringLiteral("维护中"));
        QCoro::waitFor(notifier.load());
        QCOMPARE(notifier.status(), QuotaStatus::Loaded);
        QVERIFY(notifier.isEmpty());
    }

    // A loadMore overtaken by a refresh is dropped when its answer arrives: the refreshed first
    // page, starting with o99, stays at 20 items and hasMore.
    void loadMoreOvertakenByARefreshIsDropped()
    {
        OrderFixture f;
        for (int i = 0; i < 25; ++i)
            f.orders->records[f.user].append(orderRow(i));
        OrderRecordNotifier &notifier = f.container.read(orderRecordProvider);
        QCoro::waitFor(notifier.load());
        f.service.delay("/api/v1/orders", 1000);
        auto more = notifier.loadMore();
        QVERIFY(spinUntil([&] { return f.service.count("GET", "/api/v1/orders") == 2; }));
        // The delay is cleared so the refresh is answered at once while the loadMore is still
        // held.
        f.service.clearFaults("/api/v1/orders");
        f.orders->records[f.user].prepend(orderRow(99));
        awaitTask(notifier.refresh());
        QCOMPARE(notifier.items().size(), 20);
        QCOMPARE(notifier.items().first().id, QStringLiteral("o99"));
        f.clock.advance(1000ms);
        QCoro::waitFor(more);
        QCOMPARE(notifier.items().size(), 20); // the old page was not appended
        QCOMPARE(notifier.items().first().id, QStringLiteral("o99"));
        // hasMore comes from the refreshed page, since 26 rows remain on the server.
        QVERIFY(notifier.hasMore());
    }

    // The header's remainingTotal is the profile's quota: 10, not the sum of the packages' remain
    // counts. A successful refresh reloads the profile once, while a failed one neither reloads it
    // nor drops items. openPackage pushes the consumption route for that package.
    void ownedPackagesHeaderAndRefresh()
    {
        OrderFixture f;
        f.orders->packages[f.user] = {packageRow(1), packageRow(2)};
        f.router().push("/my-package");
        UserDubbingPackagePageState page;
        page.setContainer(&f.container);
        page.attach();
        auto *notifier = static_cast<UserDubbingPackageNotifier *>(page.list());
        QVERIFY(spinUntil([&] { return notifier->status() == QuotaStatus::Loaded; }));
        QVERIFY(spinUntil([&] { return page.remainingTotal() == 10; })); // the account's, not a sum
        QCOMPARE(notifier->items().size(), 2);

        const int profileLoads = f.service.count("GET", "/api/v1/users/profile");
        f.routes->account(f.user).quota = 40;
        QCoro::waitFor(page.refresh());
        QVERIFY(spinUntil([&] { return page.remainingTotal() == 40; }));
        QCOMPARE(f.service.count("GET", "/api/v1/users/profile"), profileLoads + 1);

        f.service.failNext("GET", "/api/v1/dubbing-packages", 500, "internal_server_error");
        QCoro::waitFor(page.refresh());
        QCOMPARE(f.service.count("GET", "/api/v1/users/profile"), profileLoads + 1); // no refresh on failure
        QCOMPARE(notifier->items().size(), 2);

        page.openPackage("p2");
        QCOMPARE(f.router().rootStack().last().name.value_or(QString()), QStringLiteral("dubbingConsumption"));
        QCOMPARE(f.router().rootStack().last().args.value("packageId").toString(), QStringLiteral("p2"));
    }

    // A refresh after an error stays in Error without a loading state, reports failed and keeps
    // the first message; the next refresh applies. A page without a paging block counts as the
    // last one.
    void ownedPackagesRetryWithoutSpinner()
    {
        OrderFixture f;
        f.orders->packages[f.user] = {packageRow(1)};
        UserDubbingPackageNotifier &notifier = f.container.read(userDubbingPackageProvider);
        f.service.failNext("GET", "/api/v1/dubbing-packages", 500, "internal_server_error", QStringLiteral("坏了"));
        QCoro::waitFor(notifier.load());
        QCOMPARE(notifier.errorMessage(), QStringLiteral("坏了"));
        f.service.failNext("GET", "/api/v1/dubbing-packages", 500, "internal_server_error", QStringLiteral("又坏了"));
        auto retry = notifier.refresh();
        QCOMPARE(notifier.status(), QuotaStatus::Error); // no loading state
        QCOMPARE(awaitTask(retry), PageOutcome::failed);
        QCOMPARE(notifier.errorMessage(), QStringLiteral("坏了")); // unchanged
        QCOMPARE(awaitTask(notifier.refresh()), PageOutcome::applied);
        QCOMPARE(notifier.status(), QuotaStatus::Loaded);

        // Without a paging block the page is the last one.
        f.service.enqueue("GET", "/api/v1/dubbing-packages",
                          FakeReply::json(200, QJsonObject{{"data", QJsonArray{packageRow(5)}}}));
        QCoro::waitFor(notifier.load());
        QVERIFY(!notifier.hasMore());
    }

    // Watching the same package id shares one notifier, while another id gets its own. Releasing
    // every watcher destroys the notifier, and watching again builds a new one that starts from
    // Initial and the first page. Four requests follow: p1, p2, p1's second page and p1 again.
    void consumptionFamily()
    {
        OrderFixture f;
        for (int i = 0; i < 30; ++i)
            f.orders->consumptions["p1"].append(consumptionRow(i));
        f.orders->consumptions["p2"].append(consumptionRow(100));
        auto first = f.container.watch(dubbingConsumptionProvider, QStringLiteral("p1"));
        auto same = f.container.watch(dubbingConsumptionProvider, QStringLiteral("p1"));
        auto other = f.container.watch(dubbingConsumptionProvider, QStringLiteral("p2"));
        QCOMPARE(first.get(), same.get());
        QVERIFY(first.get() != other.get());
        QVERIFY(spinUntil([&] { return first->status() == QuotaStatus::Loaded && other->status() == QuotaStatus::Loaded; }));
        QCOMPARE(first->items().size(), 20);
        QCOMPARE(other->items().size(), 1);
        QCoro::waitFor(first->loadMore());
        QCOMPARE(first->items().size(), 30);
        QCOMPARE(f.service.requests("GET", "/api/v1/dubbing-packages/consumptions").first().query,
                 (QList<std::pair<QString, QString>>{{"page_size", "20"}, {"user_package_id", "p1"}}));

        QPointer<QuotaListNotifier> released = first.get();
        first.reset();
        same.reset();
        QVERIFY(released.isNull());
        auto again = f.container.watch(dubbingConsumptionProvider, QStringLiteral("p1"));
        QCOMPARE(again->status(), QuotaStatus::Initial);
        QVERIFY(spinUntil([&] { return again->status() == QuotaStatus::Loaded; }));
        QCOMPARE(again->items().size(), 20); // from the first page
        QCOMPARE(f.service.count("GET", "/api/v1/dubbing-packages/consumptions"), 4);
    }

    // Without a packageId argument, the consumption list fails with its own message and sends no
    // request, on attach or on refresh.
    void emptyPackageIdSendsNothing()
    {
        OrderFixture f;
        f.router().pushNamed("dubbingConsumption");
        DubbingConsumptionPageState page;
        page.setContainer(&f.container);
        page.setArgs(f.router().rootStack().last().args);
        page.attach();
        QVERIFY(spinUntil([&] { return page.list()->status() == QuotaStatus::Error; }));
        QCOMPARE(page.list()->errorMessage(), QStringLiteral("配音包不存在"));
        QCoro::waitFor(page.refresh());
        QCOMPARE(f.service.count("GET", "/api/v1/dubbing-packages/consumptions"), 0);
    }
};

QTEST_GUILESS_MAIN(TestQuotaLists)
#include "test_quota_lists.moc"
