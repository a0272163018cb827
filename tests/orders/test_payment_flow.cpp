/*
 * Runs whole purchases through the payment notifier against OrderFixture, with WeChat's answer and
 * the order status answers scripted per case. Purchase starts the coroutine as it is built; finish
 * then moves the manual clock across the 2 s gaps between status queries and the 180 s wait for
 * WeChat until the coroutine ends. Each case then checks the notifier's final state and message,
 * the number of orders, prepays and status queries sent, what was handed to WeChat, and that the
 * payment handler no longer has a subscriber.
 */
#include "orders/order_fixture.h"

#include <QMessageAuthenticationCode>
#include <QSignalSpy>

namespace {
// Expected user messages, compared character for character with the notifier's text.
const QString kNotLaunched = QStringLiteral("无法拉起微信支付");
const QString kPaidText = QStringLiteral("支付成功，配音包到账中，请稍后重试导出");
const QString kClosedText = QStringLiteral("支付未完成，请重新支付");
const QString kConfirmTimeout = QStringLiteral("支付确认超时，请稍后在订单列表查看");

// Builds a script of one status answer repeated; ten of them fill the whole query budget the
// purchase spends before giving up.
QStringList repeated(const QString &word, int times)
{
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << word;
    return out;
}

// One purchase through the notifier, driven to its end.
struct Purchase {
    // The purchase keeps this reference and its own address inside the coroutine, so neither the
    // fixture nor the Purchase may move or end before the task does.
    OrderFixture &f;
    bool done = false;
    bool result = false;
    // Declared after done and result on purpose: members are built in declaration order, and the
    // coroutine starts in the constructor and may write both flags before it first suspends.
    QCoro::Task<> task;

    explicit Purchase(OrderFixture &fixture, DubbingPackageConfig package = OrderFixture::offer())
        : f(fixture), task(run(std::move(package)))
    {
    }
    QCoro::Task<> run(DubbingPackageConfig package)
    {
        result = co_await f.container.read(paymentStateProvider).purchaseDubbingPackage(package);
        done = true;
    }
    // drive stops as soon as done turns true; the spin afterwards makes a case fail, not hang or
    // pass silently, if the coroutine never finishes within drive's 200 rounds.
    void finish(std::chrono::milliseconds wechatStep = 180s)
    {
        f.drive([this] { return done; }, wechatStep);
        QVERIFY(spinUntil([this] { return done; }));
    }
};
} // namespace

// Registers these types with Qt's meta-type system so they can be data-table columns and fetched
// with QFETCH.
Q_DECLARE_METATYPE(WechatPayLaunch)
Q_DECLARE_METATYPE(FakeReply)
#include "support/test_metatypes.h"

class TestPaymentFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row scripts one WeChat launch, an optional answer and its delay, then the status
    // answers of the later queries. queries counts status queries; at most 10 are made, and WeChat
    // cancellations and failures make none.
    void outcomes_data()
    {
        QTest::addColumn<WechatPayLaunch>("launch");
        QTest::addColumn<bool>("answers");      // WeChat sends a payment response
        QTest::addColumn<std::optional<int>>("code");
        QTest::addColumn<QString>("errStr");
        QTest::addColumn<int>("afterMs");       // of the response
        QTest::addColumn<QStringList>("polls"); // scripted status answers
        QTest::addColumn<int>("state");         // PaymentNotifier::Status
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("queries");

        const auto L = WechatPayLaunch::launched;
        const int ok = int(PaymentNotifier::Status::Success);
        const int failed = int(PaymentNotifier::Status::Failed);
        const int cancelled = int(PaymentNotifier::Status::Cancelled);
        const std::optional<int> none;
        QTest::newRow("completed at the first query") << L << true << std::optional(0) << "" << 0 << QStringList{"completed"} << ok << "" << 1;
        // A paid status without completed is not a success: polling goes on to the tenth query, 3
        // scripted plus 7 pending, and the purchase fails with the paid-but-pending text.
        QTest::newRow("paid at the third, then pending")
            << L << true << std::optional(0) << "" << 0 << (QStringList{"pending", "paying", "paid"} + repeated("pending", 7))
            << failed << kPaidText << 10;
        // closed ends polling at once, at the second query.
        QTest::newRow("closed") << L << true << std::optional(0) << "" << 0 << QStringList{"paying", "closed"} << failed << kClosedText << 2;
        QTest::newRow("ten failed queries") << L << true << std::optional(0) << "" << 0 << repeated("fail", 10) << failed << kConfirmTimeout << 10;
        QTest::newRow("upper-case PAID is unknown") << L << true << std::optional(0) << "" << 0 << repeated("PAID", 10) << failed << kConfirmTimeout << 10;
        // A query answered with no matching row, or with no data at all, only uses up one of the
        // ten tries.
        QTest::newRow("no row, then no data, then completed")
            << L << true << std::optional(0) << "" << 0 << QStringList{"empty", "missing", "completed"} << ok << "" << 3;
        // Rows whose trade number is not the purchase's are skipped, so neither the foreign
        // completed nor the foreign closed ends the wait.
        QTest::newRow("a row of another trade number is ignored")
            << L << true << std::optional(0) << "" << 0 << QStringList{"other:completed", "other:closed", "completed"} << ok << "" << 3;
        QTest::newRow("a row without trade number counts by its id")
            << L << true << std::optional(0) << "" << 0 << QStringList{"bare:completed"} << ok << "" << 1;
        // Code -2 is the user cancelling in WeChat: the purchase ends cancelled without querying
        // the order.
        QTest::newRow("cancelled in WeChat: no query") << L << true << std::optional(-2) << "" << 0 << QStringList{} << cancelled << "" << 0;
        QTest::newRow("WeChat error with its text") << L << true << std::optional(-1) << "签名错误" << 0 << QStringList{} << failed << "签名错误" << 0;
        QTest::newRow("WeChat error without text") << L << true << std::optional(-1) << "" << 0 << QStringList{} << failed << "微信支付失败" << 0;
        QTest::newRow("response without code") << L << true << none << "" << 0 << QStringList{} << failed << "微信支付失败" << 0;
        // With no WeChat answer scripted (answers is false) the response slot stays empty, and for
        // these two launch results no answer could come anyway.
        QTest::newRow("WeChat not launched") << WechatPayLaunch::notLaunched << false << none << "" << 0 << QStringList{} << failed << kNotLaunched << 0;
        QTest::newRow("the payment call failed") << WechatPayLaunch::failed << false << none << "" << 0 << QStringList{} << failed << "支付失败，请稍后重试" << 0;
        // When WeChat never answers, the purchase stops waiting after 180 s and asks the service
        // anyway.
        QTest::newRow("no answer in 180 s, then completed") << L << false << none << "" << 0 << QStringList{"completed"} << ok << "" << 1;
        QTest::newRow("no answer in 180 s, then paid") << L << false << none << "" << 0 << repeated("paid", 10) << failed << kPaidText << 10;
        QTest::newRow("no answer in 180 s, then closed") << L << false << none << "" << 0 << QStringList{"closed"} << failed << kClosedText << 1;
        QTest::newRow("no answer in 180 s, then pending")
            << L << false << none << "" << 0 << repeated("pending", 10) << failed << PaymentNotifier::timeoutText << 10;
        // The success is due at 181 s, past the 180 s wait, so polling has already started and
        // ends in the timeout after ten pending answers.
        QTest::newRow("a success after the limit changes nothing")
            << L << true << std::optional(0) << "" << 181000 << repeated("pending", 10) << failed << PaymentNotifier::timeoutText << 10;
    }
    void outcomes()
    {
        QFETCH(WechatPayLaunch, launch);
        QFETCH(bool, answers);
        QFETCH(std::optional<int>, code);
        QFETCH(QString, errStr);
        QFETCH(int, afterMs);
        QFETCH(QStringList, polls);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(int, queries);

        OrderFixture f;
        std::optional<WechatResponse> response;
        // An empty errStr in the table means WeChat sent no text, not an empty one.
        if (answers)
            response = FakeWechatSdk::payResponse(code, errStr.isEmpty() ? std::nullopt : std::optional(errStr));
        f.wechat->payScripts.append({launch, response, std::chrono::milliseconds(afterMs)});
        f.statuses(polls);

        Purchase purchase(f);
        // For an answer due before the 180 s limit the clock steps by exactly its delay so it
        // fires on time; otherwise the 180 s step makes the wait run out.
        purchase.finish(answers && afterMs < 180000 ? std::chrono::milliseconds(afterMs) : 180s);
        PaymentNotifier &notifier = f.container.read(paymentStateProvider);
        QCOMPARE(int(notifier.status()), state);
        QCOMPARE(notifier.message(), text);
        QCOMPARE(purchase.result, state == int(PaymentNotifier::Status::Success));
        QCOMPARE(f.statusQueries(), queries);
        // Every outcome sends exactly one order and hands exactly one payment to WeChat, so
        // nothing is retried on failure.
        QCOMPARE(f.ordersCreated(), 1);
        QCOMPARE(f.wechat->payments.size(), 1);
        // The payment handler's listener is released on every path, so a later WeChat answer
        // reaches no finished purchase.
        QVERIFY(!f.container.read(paymentServiceProvider).handler().hasSubscriber());
        if (state == int(PaymentNotifier::Status::Success))
            QCOMPARE(std::get<PaymentSuccess>(notifier.state()).orderId, QStringLiteral("ord-1"));
    }

    // With WeChat not installed the purchase fails with the not-launched text before any request.
    void notInstalledSendsNothing()
    {
        OrderFixture f;
        f.wechat->installed = false;
        // The fixture's sign-in and navigation already made requests; clearing them leaves only
        // what the purchase itself sends.
        f.service.clearRequests();
        Purchase purchase(f);
        purchase.finish();
        PaymentNotifier &notifier = f.container.read(paymentStateProvider);
        QCOMPARE(notifier.state(), PaymentState(PaymentFailed{kNotLaunched}));
        QCOMPARE(f.service.requests().size(), 0);
        QVERIFY(f.wechat->payments.isEmpty());
    }

    void paymentRequestCarriesThePrepay()
    {
        OrderFixture f;
        f.payAnswers(0);
        f.statuses({"completed"});
        // The service signs its own time stamp at the prepay; the purchase then waits 2 s for the
        // first status answer, so the clock at the end is no longer that time.
        const qint64 prepaidAt = f.clock.now().toSecsSinceEpoch();
        Purchase purchase(f);
        // A 0 ms step lets WeChat's zero-delay answer fire as soon as it is scheduled, leaving
        // only the 2 s wait before the first status query.
        purchase.finish(0ms);
        QCOMPARE(f.wechat->payments.size(), 1);
        const WechatPayment &sent = f.wechat->payments.first();
        QCOMPARE(sent.appId, QLatin1String(FakeOrderRoutes::devAppId));
        QCOMPARE(sent.partnerId, QStringLiteral("1900000109"));
        QCOMPARE(sent.prepayId, QStringLiteral("wx-prepay-ord-1"));
        QCOMPARE(sent.packageValue, QStringLiteral("Sign=WXPay"));
        QVERIFY(!sent.nonceStr.isEmpty());
        QCOMPARE(sent.timeStamp, prepaidAt);
        QVERIFY(f.clock.now().toSecsSinceEpoch() > prepaidAt);
        // What is handed over is exactly what the service signed.
        QByteArray signedText;
        // Rebuilds the signed text: the six fields in alphabetical key order as key=value pairs,
        // each followed by '&', trailing one included; the HMAC-SHA256 of that text, in upper-case
        // hex, must equal the sign handed over.
        for (const auto &[key, value] : {std::pair{"appid", sent.appId}, std::pair{"noncestr", sent.nonceStr},
                                         std::pair{"package", sent.packageValue}, std::pair{"partnerid", sent.partnerId},
                                         std::pair{"prepay_id", sent.prepayId},
                                         std::pair{"timestamp", QString::number(sent.timeStamp)}})
            signedText += QByteArray(key) + '=' + value.toUtf8() + '&';
        QCOMPARE(sent.sign, QString::fromLatin1(QMessageAuthenticationCode::hash(signedText, FakeOrderRoutes::paySecret,
                                                                                  QCryptographicHash::Sha256)
                                                    .toHex()
                                                    .toUpper()));
        // The bodies as sent.
        QCOMPARE(f.service.requests("POST", "/api/v1/orders").first().body,
                 QByteArray(R"({"remark":"","items":[{"product_type":"dubbing_package","product_id":"pkg-50","quantity":1}]})"));
        QCOMPARE(f.service.requests("POST", "/api/v1/payments/wechat/prepay").first().body,
                 QByteArray(R"({"order_id":"ord-1","trade_type":"APP","openid":""})"));
        const FakeRequest status = f.service.requests("GET", "/api/v1/orders").first();
        // The status query carries the trade number and nothing else.
        QCOMPARE(status.query.size(), 1);
        QCOMPARE(status.query.first().first, QStringLiteral("trade_no"));
    }

    // The timestamp must be an unsigned run of decimal digits; letters, a sign, a decimal point or
    // an empty text are all refused.
    void invalidTimeStampHandsNothingOver_data()
    {
        QTest::addColumn<QString>("timestamp");
        QTest::newRow("letters") << "17e8";
        QTest::newRow("signed") << "-1700000000";
        QTest::newRow("decimal point") << "1700000000.5";
        QTest::newRow("empty") << "";
    }
    // A refused timestamp fails the purchase with a fixed message before anything is handed to
    // WeChat, so no status query follows.
    void invalidTimeStampHandsNothingOver()
    {
        QFETCH(QString, timestamp);
        OrderFixture f;
        f.service.enqueue("POST", "/api/v1/payments/wechat/prepay",
                          FakeReply::json(200, QJsonObject{{"appid", "wx"}, {"prepay_id", "p"}, {"noncestr", "n"},
                                                           {"timestamp", timestamp}, {"sign", "s"}, {"trade_type", "APP"}}));
        Purchase purchase(f);
        purchase.finish();
        QCOMPARE(f.container.read(paymentStateProvider).message(), QStringLiteral("支付参数无效，请稍后重试"));
        QVERIFY(f.wechat->payments.isEmpty());
        QCOMPARE(f.statusQueries(), 0);
    }

    // Rows with an empty expected text only require that some message is shown.
    void serviceFailuresShowTheirText_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("order refused with message")
            << "/api/v1/orders" << FakeReply::error(422, "invalid_request_error", QStringLiteral("商品已下架")) << "商品已下架";
        QTest::newRow("order error without message") << "/api/v1/orders" << FakeReply::apiError("internal_server_error")
                                                     << ApiError(ApiErrorType::internalServer).text();
        QTest::newRow("unreadable order") << "/api/v1/orders" << FakeReply::json(200, QJsonObject{{"id", "o"}}) << "";
        QTest::newRow("prepay refused") << "/api/v1/payments/wechat/prepay"
                                        << FakeReply::error(422, "invalid_request_error", QStringLiteral("订单已关闭"))
                                        << "订单已关闭";
        QTest::newRow("prepay without sign") << "/api/v1/payments/wechat/prepay"
                                             << FakeReply::json(200, QJsonObject{{"appid", "wx"}}) << "";
    }
    void serviceFailuresShowTheirText()
    {
        QFETCH(QString, path);
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        OrderFixture f;
        // The queued reply answers the next POST to that path in place of the regular one, so a
        // single step of the purchase fails.
        f.service.enqueue("POST", path, reply);
        Purchase purchase(f);
        purchase.finish();
        PaymentNotifier &notifier = f.container.read(paymentStateProvider);
        QCOMPARE(notifier.status(), PaymentNotifier::Status::Failed);
        if (!text.isEmpty())
            QCOMPARE(notifier.message(), text);
        QVERIFY(!notifier.message().isEmpty());
        QVERIFY(f.wechat->payments.isEmpty());
        // Even when the prepay fails after the order was made, the order is not sent again.
        QCOMPARE(f.ordersCreated(), 1); // never retried
    }

    // A second press while the first purchase runs returns false at once without creating an
    // order; both purchases here are answered by the two scripted completed statuses.
    void twoPressesMakeOneOrder()
    {
        OrderFixture f;
        f.payAnswers(0);
        f.statuses({"completed", "completed"});
        PaymentNotifier &notifier = f.container.read(paymentStateProvider);
        Purchase first(f);
        // Started without Purchase because its result is expected before any clock movement.
        auto second = notifier.purchaseDubbingPackage(OrderFixture::offer());
        QCOMPARE(awaitTask(second), false);
        first.finish(0ms);
        QVERIFY(first.result);
        QCOMPARE(f.ordersCreated(), 1);

        // A success does not lock the page: the next purchase runs (a new order).
        f.payAnswers(0);
        Purchase again(f);
        again.finish(0ms);
        QVERIFY(again.result);
        QCOMPARE(f.ordersCreated(), 2);
    }

    // WeChat answers at 500 ms and the first status query follows 2 s later, so the completed
    // answer arrives 2500 ms after the start.
    void successArrivesTwoSecondsAfterTheAnswer()
    {
        OrderFixture f;
        f.payAnswers(0, 500ms);
        f.statuses({"completed"});
        const qint64 start = f.clock.elapsedMs();
        Purchase purchase(f);
        purchase.finish(500ms);
        QVERIFY(purchase.result);
        QCOMPARE(f.clock.elapsedMs() - start, 2500);
    }

    void successRefreshesAndReportsOnce()
    {
        OrderFixture f;
        // The payment outcome the order routes apply once the order is paid; the second offer is
        // the 100-item package at 9800 fen, as the quota and amount checks below show.
        f.orders->setPaymentOutcome(QStringLiteral("completed"), 1000);
        f.payAnswers(0);
        const qint64 quotaBefore = f.routes->account(f.user).quota;
        // The profile is on screen before a purchase (the shell's header); made here, its own
        // first load would count as the refresh.
        ProfileNotifier &profile = f.container.read(profileProvider);
        // Waiting for the first profile load makes the next profile request the one triggered by
        // the purchase.
        QVERIFY(spinUntil([&] { return profile.profile() != nullptr; }));
        const int profileLoads = f.service.count("GET", "/api/v1/users/profile");
        Purchase purchase(f, OrderFixture::offer(2));
        purchase.finish(0ms);
        QVERIFY(purchase.result);
        // The stand-in credited the account; the profile is asked for once more.
        QCOMPARE(f.routes->account(f.user).quota, quotaBefore + 100);
        QVERIFY(spinUntil([&] { return profile.profile()->availableDubbings == quotaBefore + 100; }));
        // Exactly one tracking event and one channel call naming the bought package prove the
        // success is reported once.
        QVERIFY(spinUntil([&] { return f.routes->trackEvents.size() == 1; }));
        QCOMPARE(f.service.count("GET", "/api/v1/users/profile"), profileLoads + 1);
        QCOMPARE(f.routes->trackEvents.first().value("amount").toInt(), 9800);
        QStringList channelPurchases;
        for (const FakeOceanEngineChannel::Call &call : f.channel->calls) {
            for (const auto &[key, value] : call.arguments) {
                if (value.toString() == QLatin1String("pkg-100"))
                    channelPurchases << call.method;
            }
        }
        QCOMPARE(channelPurchases.size(), 1);
        // The paid order appears once in the user's order records.
        QCOMPARE(f.orders->records.value(f.user).size(), 1);
    }

    void lateAndForeignResponsesChangeNothing()
    {
        OrderFixture f;
        WechatPayHandler &handler = f.container.read(paymentServiceProvider).handler();
        // Launched but with no WeChat answer, so the purchase waits out its limit and then polls
        // ten pending answers.
        f.wechat->payScripts.append({WechatPayLaunch::launched, std::nullopt, 0ms});
        f.statuses(repeated("pending", 10));
        Purchase purchase(f);
        // Waits until the purchase is listening for WeChat answers before sending any.
        QVERIFY(spinUntil([&] { return handler.hasSubscriber(); }));
        WechatResponse auth;
        auth.kind = WechatResponse::Kind::auth;
        // An answer of another kind is ignored and leaves the purchase subscribed.
        f.wechat->respond(auth); // another kind: ignored, still listening
        QVERIFY(handler.hasSubscriber());
        purchase.finish();
        QVERIFY(!handler.hasSubscriber());
        // A pay answer after the purchase ended finds no subscriber and leaves the timeout message
        // in place.
        f.wechat->respond(FakeWechatSdk::payResponse(0));
        QCOMPARE(f.container.read(paymentStateProvider).message(), PaymentNotifier::timeoutText);
    }

    // The text form of each state variant, with its one field named.
    void stateTexts()
    {
        QCOMPARE(paymentStateText(PaymentIdle{}), QStringLiteral("PaymentState.idle()"));
        QCOMPARE(paymentStateText(PaymentSuccess{"o1"}), QStringLiteral("PaymentState.success(orderId: o1)"));
        QCOMPARE(paymentStateText(PaymentFailed{"x"}), QStringLiteral("PaymentState.failed(message: x)"));
    }
};

QTEST_GUILESS_MAIN(TestPaymentFlow)
#include "test_payment_flow.moc"
