/*
 * Tests the dubbing-package purchase page through its page state and the purchase notifier it
 * reads from the fixture's container. Each test opens the page with PurchasePage, which pushes the
 * named route and attaches a fresh state, then spins the event loop until the offer reports Loaded
 * before selecting or buying. The fixture scripts the payment answer, the order status replies and
 * the pricing responses. The tests then check the selected index, the toasts, the payment
 * notifier's status and the value the route's task resolves with. Two pure helpers, the default
 * index and the centring offset, are checked with data rows.
 */
#include "features/orders/pages/purchase_package_page_state.h"
#include "features/orders/providers/purchase_package_notifier.h"
#include "orders/order_fixture.h"

#include "support/test_metatypes.h"

namespace {
// Builds one package per flag, with ids "0", "1" and so on, so that defaultIndex sees only the
// isDefault pattern; an empty flag list gives an empty offer.
QList<DubbingPackageConfig> offersWithDefaults(const QList<bool> &defaults)
{
    QList<DubbingPackageConfig> out;
    for (int i = 0; i < defaults.size(); ++i) {
        DubbingPackageConfig p;
        p.id = QString::number(i);
        p.isDefault = defaults.at(i);
        out << p;
    }
    return out;
}

// The purchase page pushed on the root stack with its State mounted as the view mounts it.
struct PurchasePage {
    OrderFixture &f;
    // Completes with the value the page is popped with; a successful purchase is expected to
    // resolve it with true.
    QCoro::Task<QVariant> popped;
    // Each PurchasePage owns a new state, so opening a second one behaves as a real reopen and not
    // as a reused view.
    std::unique_ptr<PurchaseDubbingPackagePageState> state = std::make_unique<PurchaseDubbingPackagePageState>();

    // The route is pushed in the initialiser list, before the body runs attach, so the state is
    // attached with the purchase page already on top of the root stack.
    explicit PurchasePage(OrderFixture &fixture)
        : f(fixture), popped(fixture.router().pushNamed(QStringLiteral("purchasePackage")))
    {
        state->setContainer(&f.container);
        state->attach();
    }
    PurchaseDubbingPackageNotifier &offer() { return f.container.read(purchaseDubbingPackageProvider); }
    bool loaded() { return offer().status() == PurchaseDubbingPackageNotifier::Status::Loaded; }
    // Only the top of the root stack is checked, so a page pushed over the purchase page makes
    // this false.
    bool isOpen() { return f.router().rootStack().last().name == QStringLiteral("purchasePackage"); }
};
} // namespace

class TestPurchasePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected index is the first marked package, or 0 when none is marked or the list is
    // empty; for example {false, true, true} gives 1, not 2.
    void defaultIndex_data()
    {
        QTest::addColumn<QList<bool>>("defaults");
        QTest::addColumn<int>("index");
        QTest::newRow("none marked") << QList<bool>{false, false, false} << 0;
        QTest::newRow("one marked") << QList<bool>{false, true, false} << 1;
        QTest::newRow("two marked: the first") << QList<bool>{false, true, true} << 1;
        QTest::newRow("empty") << QList<bool>{} << 0;
    }
    void defaultIndex()
    {
        QFETCH(QList<bool>, defaults);
        QFETCH(int, index);
        QCOMPARE(PurchaseDubbingPackageNotifier::defaultIndex(offersWithDefaults(defaults)), index);
    }

    // Loading the fixture's pricing gives four packages with index 1 selected; a selection is
    // accepted only inside 0..3, and a new page starts from the default again.
    void opensOnTheDefaultAndSelects()
    {
        OrderFixture f;
        PurchasePage page(f);
        // The status is already Loading straight after attach, before any event has been
        // processed.
        QCOMPARE(page.offer().status(), PurchaseDubbingPackageNotifier::Status::Loading);
        QVERIFY(spinUntil([&] { return page.loaded(); }));
        QCOMPARE(page.offer().selectedIndex(), 1);
        QCOMPARE(page.offer().packages().size(), 4);
        const QVariantMap second = page.offer().packages().at(1).toMap();
        QCOMPARE(second.value("unitPrice").toString(), QStringLiteral("0.60"));
        QCOMPARE(second.value("benefitName").toString(), QStringLiteral("29.90元包"));
        QCOMPARE(second.value("validity").toString(), QStringLiteral("3个月"));
        QCOMPARE(page.offer().packages().at(2).toMap().value("giftText").toString(), QStringLiteral("送1个"));
        QCOMPARE(second.value("giftText").toString(), QStringLiteral("无"));

        page.state->selectPackage(3);
        QCOMPARE(page.offer().selectedIndex(), 3);
        page.state->selectPackage(4); // outside the list: nothing
        // A negative index is rejected like an index past the end, so both calls leave the
        // selection at 3.
        page.state->selectPackage(-1);
        QCOMPARE(page.offer().selectedIndex(), 3);

        // Reopening returns to the default package.
        f.router().pop();
        // After the pop, the new page loads again and selects index 1, dropping the earlier choice
        // of 3.
        PurchasePage again(f);
        QCOMPARE(again.offer().status(), PurchaseDubbingPackageNotifier::Status::Loading);
        QVERIFY(spinUntil([&] { return again.loaded(); }));
        QCOMPARE(again.offer().selectedIndex(), 1);
    }

    // While a payment is running, the selection is locked to the package being charged, and the
    // lock outlives the page: a page reopened mid-payment still shows index 3 until the payment
    // ends.
    void theSelectionIsThePackageBeingPaid()
    {
        OrderFixture f;
        f.payAnswers(-2, 60s); // cancelled in WeChat a minute later
        PaymentNotifier &payment = f.container.read(paymentStateProvider);
        {
            PurchasePage page(f);
            QVERIFY(spinUntil([&] { return page.loaded(); }));
            page.state->selectPackage(3);
            page.state->purchase();
            QVERIFY(page.state->paying());
            page.state->selectPackage(0); // the footer keeps the price being charged
            QCOMPARE(page.offer().selectedIndex(), 3);
            f.router().pop();
        }
        PurchasePage reopened(f);
        QVERIFY(spinUntil([&] { return reopened.loaded(); }));
        // The reopened page shows the package being paid for, not the default at index 1.
        QCOMPARE(reopened.offer().selectedIndex(), 3);
        // Drives the fixture for up to 60s until the payment leaves CreatingOrder; the scripted
        // cancel then ends the payment and raises its toast.
        f.drive([&] { return payment.status() != PaymentNotifier::Status::CreatingOrder; }, 60s);
        QCOMPARE(f.toaster->texts, QStringList{"已取消支付"});
        reopened.state->selectPackage(0); // free again once the payment ended
        QCOMPARE(reopened.offer().selectedIndex(), 0);
    }

    // Error cases and an empty offer: a null pricing body loads as an empty offer with no
    // selection, so purchase starts nothing. A row without a name puts the notifier in Error, and
    // so does a 503, whose message is kept. A retry with nothing queued loads the default pricing
    // again.
    void emptyOfferAndErrors()
    {
        OrderFixture f;
        f.service.enqueue("GET", "/api/v1/config/pricing/packages", FakeReply::json(200, QJsonValue(QJsonValue::Null)));
        PurchasePage page(f);
        QVERIFY(spinUntil([&] { return page.loaded(); }));
        // -1 means no selection, so the selectPackage(0) below has nothing to select and purchase
        // has no package.
        QCOMPARE(page.offer().selectedIndex(), -1);
        QVERIFY(!page.offer().selectedPackage());
        page.state->selectPackage(0);
        page.state->purchase(); // nothing to buy
        // The payment notifier staying Idle shows that no order was started.
        QCOMPARE(f.container.read(paymentStateProvider).status(), PaymentNotifier::Status::Idle);

        f.service.enqueue("GET", "/api/v1/config/pricing/packages",
                          FakeReply::json(200, QJsonArray{QJsonObject{{"id", "x"}}})); // no name
        page.state->retry();
        // The row has an id but no name, so parsing fails and the status becomes Error instead of
        // Loaded.
        QVERIFY(spinUntil([&] { return page.offer().status() == PurchaseDubbingPackageNotifier::Status::Error; }));
        f.service.failNext("GET", "/api/v1/config/pricing/packages", 503, "service_unavailable", QStringLiteral("稍后再来"));
        page.state->retry();
        // The message given to failNext is the text the notifier exposes as its error message.
        QVERIFY(spinUntil([&] { return page.offer().errorMessage() == QStringLiteral("稍后再来"); }));
        page.state->retry();
        // Nothing is queued or failed this time, so the fixture's regular pricing is served and
        // the default index 1 is selected.
        QVERIFY(spinUntil([&] { return page.loaded(); }));
        QCOMPARE(page.offer().selectedIndex(), 1);
    }

    // giftApplies follows the profile without a reload of the page: it is true for the fixture's
    // account and false once that account is marked agency and the profile is refreshed.
    void giftFollowsTheProfile()
    {
        OrderFixture f;
        PurchasePage page(f);
        QVERIFY(spinUntil([&] { return page.state->giftApplies(); }));
        f.routes->account(f.user).agency = true;
        awaitTask(f.container.read(profileProvider).refreshProfile());
        QVERIFY(!page.state->giftApplies());
    }

    void successClosesWithTrueAndReportsTheBoughtPackage()
    {
        OrderFixture f;
        f.payAnswers(0);
        f.statuses({"completed"});
        PurchasePage page(f);
        QVERIFY(spinUntil([&] { return page.loaded(); }));
        // Profile loads are counted before the purchase so that the single reload after success
        // can be checked exactly.
        const int profileLoads = f.service.count("GET", "/api/v1/users/profile");
        page.state->purchase();
        QVERIFY(page.state->paying());
        page.state->purchase(); // the button is disabled, and a second press does nothing
        page.state->selectPackage(3); // chosen while paying: not what was bought
        // Drives the fixture until paying ends; the "completed" status closes the page.
        f.drive([&] { return !page.state->paying(); }, 0ms);
        // The page closes itself with true on success.
        QCOMPARE(awaitTask(page.popped), QVariant(true));
        // Only one order exists, despite the second press during payment.
        QCOMPARE(f.ordersCreated(), 1);
        QCOMPARE(f.container.read(paymentStateProvider).status(), PaymentNotifier::Status::Idle);
        QVERIFY(spinUntil([&] { return f.routes->trackEvents.size() == 1; }));
        // 2990 matches the 29.90 price of the default package at index 1; it is not package 3,
        // which was chosen while paying.
        QCOMPARE(f.routes->trackEvents.first().value("amount").toInt(), 2990);
        // A success triggers exactly one extra profile load.
        QVERIFY(spinUntil([&] { return f.service.count("GET", "/api/v1/users/profile") == profileLoads + 1; }));
        // The page was on top when the payment succeeded, so it closes without a toast.
        QVERIFY(f.toaster->texts.isEmpty());
    }

    // Another page covers the purchase page when the payment succeeds: the success is said at
    // once, so the user does not pay again, and the page closes with true as soon as it is back
    // on top (an editor waiting on it retries its export).
    void successWhileCoveredIsSaidAndClosesOnReturn_data()
    {
        // The cover column is the route name expected on top while the payment ends: "markdown"
        // for the agreement and "login" for the pushed /login page.
        QTest::addColumn<QString>("cover");
        QTest::newRow("the agreement") << "markdown";
        QTest::newRow("a login during the status poll") << "login";
    }
    void successWhileCoveredIsSaidAndClosesOnReturn()
    {
        QFETCH(QString, cover);
        OrderFixture f;
        f.payAnswers(0);
        PurchasePage page(f);
        QVERIFY(spinUntil([&] { return page.loaded(); }));
        page.state->purchase();
        if (cover == QLatin1String("markdown")) {
            // The first status poll already answers completed, so the payment succeeds while the
            // agreement covers the page.
            f.statuses({"completed"});
            page.state->openAgreement(); // the link stays live while paying
        } else {
            // The first poll fails and the second completes; the test waits for that first query
            // before pushing the login page, so login covers the page during polling.
            f.statuses({"fail", "completed"});
            f.drive([&] { return f.statusQueries() == 1; }, 0ms);
            f.router().push(QStringLiteral("/login"));
        }
        f.drive([&] { return !page.state->paying(); }, 0ms);
        // Covered at success, the page says so with a toast instead of closing.
        QCOMPARE(f.toaster->texts, QStringList{QStringLiteral("支付成功")});
        // The covering page stays on top; the purchase page is not popped from under it.
        QCOMPARE(f.router().rootStack().last().name.value_or(QString()), cover);
        page.state->purchase(); // bought already: no second order
        QCOMPARE(f.ordersCreated(), 1);

        // Popping the cover brings the purchase page back on top, and it then closes with true.
        QVERIFY(f.router().pop());
        QCOMPARE(awaitTask(page.popped), QVariant(true));
        QCOMPARE(f.router().rootStack().size(), 1); // the shell
        // Coming back does not repeat the success toast.
        QCOMPARE(f.toaster->texts.size(), 1);
    }

    void failuresToastAndStay_data()
    {
        // The code is the scripted payment answer: -2 for the cancelled row and -1 for the failed
        // row.
        QTest::addColumn<std::optional<int>>("code");
        QTest::addColumn<QString>("toast");
        QTest::newRow("cancelled") << std::optional<int>(-2) << "已取消支付";
        QTest::newRow("failed") << std::optional<int>(-1) << "微信支付失败";
    }
    // A cancelled or failed payment shows its toast, returns the payment notifier to Idle, and
    // leaves the page open with package 2 still selected.
    void failuresToastAndStay()
    {
        QFETCH(std::optional<int>, code);
        QFETCH(QString, toast);
        OrderFixture f;
        f.payAnswers(code);
        PurchasePage page(f);
        QVERIFY(spinUntil([&] { return page.loaded(); }));
        page.state->selectPackage(2);
        page.state->purchase();
        f.drive([&] { return !page.state->paying(); }, 0ms);
        QCOMPARE(f.toaster->texts, QStringList{toast});
        QCOMPARE(f.container.read(paymentStateProvider).status(), PaymentNotifier::Status::Idle);
        QVERIFY(page.isOpen());
        QCOMPARE(page.offer().selectedIndex(), 2); // ready for another try
    }

    // When toast is empty, the test expects no toast at all after the account change.
    void finalStateFoundOnOpening_data()
    {
        QTest::addColumn<std::optional<int>>("code");
        QTest::addColumn<bool>("otherAccount");
        QTest::addColumn<QString>("toast");
        QTest::newRow("success") << std::optional<int>(0) << false << "支付成功";
        QTest::newRow("cancelled") << std::optional<int>(-2) << false << "已取消支付";
        QTest::newRow("failed") << std::optional<int>(-1) << false << "微信支付失败";
        // The outcome was the first account's: the next one is told nothing of it.
        QTest::newRow("success, then another account") << std::optional<int>(0) << true << "";
        QTest::newRow("failed, then another account") << std::optional<int>(-1) << true << "";
    }
    // Closing the page mid-payment leaves the outcome pending in the payment notifier, which is
    // not Idle and shows no toast. Reopening consumes the outcome: the same account gets the
    // matching toast, another account gets nothing, and the notifier is Idle in both cases. The
    // page stays open either way.
    void finalStateFoundOnOpening()
    {
        QFETCH(std::optional<int>, code);
        QFETCH(bool, otherAccount);
        QFETCH(QString, toast);
        OrderFixture f;
        f.payAnswers(code);
        f.statuses({"completed"});
        PaymentNotifier &payment = f.container.read(paymentStateProvider);
        {
            PurchasePage page(f);
            QVERIFY(spinUntil([&] { return page.loaded(); }));
            page.state->purchase();
            // The page scope ends right after, so the state is destroyed while the payment is
            // still running.
            f.router().pop(); // closed while paying: the payment goes on
            f.drive([&] { return payment.status() != PaymentNotifier::Status::CreatingOrder; }, 0ms);
        }
        QVERIFY(payment.status() != PaymentNotifier::Status::Idle);
        QVERIFY(f.toaster->texts.isEmpty());
        // A success is tracked as soon as it is known, even with no page open.
        if (code == 0)
            QVERIFY(spinUntil([&] { return f.routes->trackEvents.size() == 1; })); // reported without a page
        if (otherAccount) {
            // Signing out and in as a different account makes the pending outcome belong to
            // another user.
            QCoro::waitFor(f.auth().logout());
            f.signedIn(QStringLiteral("13900139000"));
        }
        PurchasePage reopened(f);
        QCOMPARE(f.toaster->texts, toast.isEmpty() ? QStringList{} : QStringList{toast});
        QCOMPARE(payment.status(), PaymentNotifier::Status::Idle);
        QVERIFY(reopened.isOpen());
    }

    // The rows fit items 92 wide, centred in the view and clamped to [0, content − view]. Index 2
    // gives 2×92 + 46 − 184/2 = 138. Index 4 gives 322, clamped to 460 − 184 = 276. Index 0 gives
    // −46, clamped to 0. Content narrower than the view gives 0.
    void centring_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<qreal>("view");
        QTest::addColumn<qreal>("content");
        QTest::addColumn<qreal>("offset");
        QTest::newRow("middle") << 2 << 184.0 << 460.0 << 138.0;
        QTest::newRow("first clamps to 0") << 0 << 184.0 << 460.0 << 0.0;
        QTest::newRow("last clamps to the end") << 4 << 184.0 << 460.0 << 276.0;
        QTest::newRow("row narrower than its view") << 2 << 600.0 << 368.0 << 0.0;
    }
    void centring()
    {
        QFETCH(int, index);
        QFETCH(qreal, view);
        QFETCH(qreal, content);
        QFETCH(qreal, offset);
        QCOMPARE(PurchaseDubbingPackagePageState::centredOffset(index, view, content), offset);
    }
};

QTEST_GUILESS_MAIN(TestPurchasePage)
#include "test_purchase_page.moc"
