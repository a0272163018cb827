/*
 * Checks how the order, package, payment and consumption records are read from JSON, what defaults
 * fill absent keys, which malformed values are refused, and the display texts derived from them,
 * including yuan formatting of fen amounts. Each case builds a small JSON object, reads it through
 * the type's fromJson and compares fields or helper texts; several cases also write the record
 * back with toJson and read it again to prove the round trip keeps every field.
 */
#include "features/orders/models/dubbing_package.h"
#include "features/orders/models/order_models.h"
#include "features/orders/providers/quota_lists.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

namespace {
// Reads a record that the case expects to be valid; a refusal ends the whole test process through
// qFatal with the reader's error text, rather than failing only the current row.
template<typename T>
T readOrFail(const QJsonObject &json)
{
    const JsonRead<T> read = T::fromJson(json);
    if (!read)
        qFatal("unreadable record: %s", qPrintable(read.error));
    return *read.value;
}

// The smallest order that reads: every key here is required, as orderRecordReading proves by
// removing them one at a time. Rows of orderRecordTexts insert their changes over it, so a row
// that leaves total_fee alone shows the 1990 fen as 19.90.
QJsonObject orderJson()
{
    return {{"id", "o1"},
            {"trade_no", "T1"},
            {"order_type", "purchase"},
            {"order_status", "completed"},
            {"total_fee", 1990},
            {"created_at", "2026-01-02T03:04:05Z"}};
}

// Only id and name, so packageOffer can check the default of every other field.
QJsonObject offerJson()
{
    return {{"id", "p1"}, {"name", "50条"}};
}

// The local text of a UTC time, as the app shows it.
QString localText(const QString &iso)
{
    // Expected texts go through the same local conversion as the code under test, so the
    // comparisons hold in any time zone the tests run in.
    return QDateTime::fromString(iso, Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
} // namespace

class TestOrderRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Whole yuan are shown with no decimals, anything else with exactly two; for example 9990 fen
    // is 99 yuan and 90 fen, giving "99.90". A negative amount gets one leading minus, and both
    // ends of qint64, including the minimum, whose magnitude has no qint64 form, must format
    // without wrapping.
    void yuan_data()
    {
        QTest::addColumn<qint64>("fen");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(9800) << "98";
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("decimals") << qint64(9990) << "99.90";
        QTest::newRow("one fen") << qint64(1) << "0.01";
        QTest::newRow("five fen") << qint64(5) << "0.05";
        QTest::newRow("990") << qint64(990) << "9.90";
        QTest::newRow("negative with fen") << qint64(-150) << "-1.50";
        QTest::newRow("negative whole") << qint64(-200) << "-2";
        QTest::newRow("negative one fen") << qint64(-1) << "-0.01";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "92233720368547758.07";
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-92233720368547758.08";
    }
    void yuan()
    {
        QFETCH(qint64, fen);
        QFETCH(QString, text);
        QCOMPARE(money::formatYuan(fen), text);
    }

    // The unit price is price divided by count in fen, rounded half up: 100 over 8 is 12.5 fen and
    // becomes 13, "0.13"; 29 over 2 is 14.5 and becomes 15, "0.15". A count of zero or below gives
    // "0". Only an exact whole-yuan quotient drops the decimals, so 29900 over 300, about 99.67
    // fen rounded to 100, prints "1.00" while 10000 over 100 prints "1".
    void unitPrice_data()
    {
        QTest::addColumn<qint64>("price");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("no count") << qint64(9800) << qint64(0) << "0";
        QTest::newRow("negative count") << qint64(9800) << qint64(-3) << "0";
        QTest::newRow("exact whole") << qint64(10000) << qint64(100) << "1";
        QTest::newRow("exact whole of 50") << qint64(10000) << qint64(50) << "2";
        QTest::newRow("two decimals") << qint64(9800) << qint64(100) << "0.98";
        QTest::newRow("9800 for 50") << qint64(9800) << qint64(50) << "1.96";
        QTest::newRow("rounds up to a whole yuan") << qint64(29900) << qint64(300) << "1.00";
        QTest::newRow("half a fen rounds up") << qint64(100) << qint64(8) << "0.13";
        QTest::newRow("0.145 yuan is 0.15") << qint64(29) << qint64(2) << "0.15";
        QTest::newRow("below half rounds down") << qint64(100) << qint64(3) << "0.33";
        QTest::newRow("free") << qint64(0) << qint64(10) << "0";
        // Counts and prices as large as the service may send: nothing wraps.
        QTest::newRow("count 2^62") << qint64(990) << (qint64(1) << 62) << "0.00";
        // A price of 29900 over the largest count rounds to zero fen but is not exact, so it keeps
        // the decimals as "0.00" instead of the free case's "0".
        QTest::newRow("largest count") << qint64(29900) << std::numeric_limits<qint64>::max() << "0.00";
        const qint64 largest = std::numeric_limits<qint64>::max();
        const qint64 smallest = std::numeric_limits<qint64>::min();
        QTest::newRow("largest price for one") << largest << qint64(1) << "92233720368547758.07";
        QTest::newRow("smallest price for one") << smallest << qint64(1) << "-92233720368547758.08";
        // The largest qint64 over 3 is 3074457345618258602 fen with a remainder below half, so it
        // rounds down.
        QTest::newRow("largest price for three") << largest << qint64(3) << "30744573456182586.02";
    }
    void unitPrice()
    {
        QFETCH(qint64, price);
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(money::formatUnitPrice(price, count), text);
    }

    // A bare offer defaults to a zero duration in months, no product id, not default and no tag. A
    // fractional price is truncated toward zero rather than rounded.
    void packageOffer()
    {
        const DubbingPackageConfig bare = readOrFail<DubbingPackageConfig>(offerJson());
        QCOMPARE(bare.validDurationUnit, QStringLiteral("month"));
        QCOMPARE(bare.validDurationFormatted(), QStringLiteral("0个月"));
        QCOMPARE(bare.iapProductId, QString());
        QVERIFY(!bare.isDefault);
        QCOMPARE(bare.tag, QString());

        QJsonObject full = offerJson();
        full.insert("price", 9800.7);
        full.insert("count", 50);
        full.insert("valid_duration", 2);
        full.insert("valid_duration_unit", "week");
        full.insert("is_default", true);
        const DubbingPackageConfig p = readOrFail<DubbingPackageConfig>(full);
        QCOMPARE(p.price, 9800); // truncated
        QCOMPARE(p.priceYuan(), QStringLiteral("98"));
        QCOMPARE(p.unitPrice(), QStringLiteral("1.96"));
        // An unknown unit is shown as the count followed by the raw unit text.
        QCOMPARE(p.validDurationFormatted(), QStringLiteral("2week"));
        QCOMPARE(readOrFail<DubbingPackageConfig>(p.toJson().toJsonValue().toObject()), p);
        // The written JSON keeps its own key order (id, then iap_product_id, then name), not the
        // sorted order a plain QJsonObject would give, and writes the empty product id instead of
        // omitting it.
        QVERIFY(p.toJson().toJson().startsWith("{\"id\":\"p1\",\"iap_product_id\":\"\",\"name\":"));

        // Unit names are matched case-sensitively: "Year" falls through to the raw form.
        for (const auto &[unit, text] : {std::pair{"day", "2天"}, std::pair{"month", "2个月"}, std::pair{"year", "2年"},
                                         std::pair{"Year", "2Year"}}) {
            full.insert("valid_duration_unit", unit);
            QCOMPARE(readOrFail<DubbingPackageConfig>(full).validDurationFormatted(), QString::fromUtf8(text));
        }

        QVERIFY(!DubbingPackageConfig::fromJson({{"name", "x"}}));           // no id
        QVERIFY(!DubbingPackageConfig::fromJson({{"id", "x"}}));             // no name
        // Values of the wrong JSON type are refused rather than converted: a price given as a
        // string, or is_default given as a number.
        QVERIFY(!DubbingPackageConfig::fromJson({{"id", "x"}, {"name", "n"}, {"price", "9800"}}));
        QVERIFY(!DubbingPackageConfig::fromJson({{"id", "x"}, {"name", "n"}, {"is_default", 1}}));
    }

    void paymentRecords()
    {
        // total_fee is required and must be a JSON number; its fraction is dropped, so 2990.9
        // reads as 2990.
        const auto created = readOrFail<CreateOrderResponse>(
            {{"id", "o1"}, {"trade_no", "T1"}, {"order_status", "pending"}, {"total_fee", 2990.9}});
        QCOMPARE(created.totalFee, 2990);
        QVERIFY(!CreateOrderResponse::fromJson({{"id", "o1"}, {"trade_no", "T1"}, {"order_status", "pending"}}));
        QVERIFY(!CreateOrderResponse::fromJson(
            {{"id", "o1"}, {"trade_no", "T1"}, {"order_status", "pending"}, {"total_fee", "1"}}));

        // The prepay answer has no partnerid and no package key here; reading fills the package
        // with its fixed value and the partner id with an empty string.
        const QJsonObject prepay{{"appid", "wx1"},      {"prepay_id", "pp"}, {"noncestr", "n"},
                                 {"timestamp", "1700000000"}, {"sign", "s"},       {"trade_type", "APP"}};
        const auto params = readOrFail<WechatPayParams>(prepay);
        QCOMPARE(params.packageValue, QStringLiteral("Sign=WXPay"));
        QCOMPARE(params.partnerid, QString());
        // Writing puts every key, the defaulted ones included, in the order WeChat's payment
        // request uses rather than alphabetical order.
        QCOMPARE(params.toJson().toJson(),
                 QByteArray("{\"appid\":\"wx1\",\"partnerid\":\"\",\"prepay_id\":\"pp\",\"package\":\"Sign=WXPay\","
                            "\"noncestr\":\"n\",\"timestamp\":\"1700000000\",\"sign\":\"s\",\"trade_type\":\"APP\"}"));
        QJsonObject noStamp = prepay;
        noStamp.remove("timestamp");
        QVERIFY(!WechatPayParams::fromJson(noStamp));
        // The timestamp must arrive as a string; the same number sent as a JSON number makes the
        // whole prepay unreadable.
        QJsonObject numberStamp = prepay;
        numberStamp.insert("timestamp", 1700000000);
        QVERIFY(!WechatPayParams::fromJson(numberStamp));

        // A status row needs only id and order_status; trade_no may be absent and reads empty, and
        // an upper-case status is kept as text but parses to unknown.
        const auto row = readOrFail<OrderStatusResponse>({{"id", "o1"}, {"order_status", "PAID"}});
        QCOMPARE(row.tradeNo, QString());
        QCOMPARE(parseOrderStatus(row.orderStatus), OrderStatus::unknown);
        QVERIFY(!OrderStatusResponse::fromJson({{"id", "o1"}}));
    }

    // Parsing is an exact, case-sensitive match on five lower-case words; anything else, including
    // the empty text and "refunded", is unknown.
    void orderStatus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OrderStatus>("status");
        QTest::newRow("pending") << "pending" << OrderStatus::pending;
        QTest::newRow("paying") << "paying" << OrderStatus::paying;
        QTest::newRow("paid") << "paid" << OrderStatus::paid;
        QTest::newRow("completed") << "completed" << OrderStatus::completed;
        QTest::newRow("closed") << "closed" << OrderStatus::closed;
        QTest::newRow("upper case") << "PAID" << OrderStatus::unknown;
        QTest::newRow("empty") << "" << OrderStatus::unknown;
        QTest::newRow("other") << "refunded" << OrderStatus::unknown;
    }
    void orderStatus()
    {
        QFETCH(QString, text);
        QFETCH(OrderStatus, status);
        QCOMPARE(parseOrderStatus(text), status);
    }

    // With no items the title falls back to a fixed text, but an item whose product_name is
    // missing gives an empty title rather than the fallback. Several item names are joined with
    // the Chinese enumeration comma. WeChat's two methods share one icon, missing and unrecognised
    // methods, balance and admin all show the wallet, and a refund order overrides both title and
    // icon whatever its method.
    void orderRecordTexts_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("icon");
        const QJsonObject a{{"id", "i1"}, {"product_name", "A"}};
        const QJsonObject b{{"id", "i2"}, {"product_name", "B"}};
        QTest::newRow("no items") << QJsonObject{} << "未知商品" << "19.90元" << "wallet";
        QTest::newRow("one item") << QJsonObject{{"items", QJsonArray{a}}, {"pay_method", "wechat"}} << "A" << "19.90元"
                                  << "weixin";
        QTest::newRow("empty item name") << QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "i"}}}}} << "" << "19.90元"
                                         << "wallet";
        QTest::newRow("two items") << QJsonObject{{"items", QJsonArray{a, b}}, {"pay_method", "alipay"}} << "A、B"
                                   << "19.90元" << "alipay";
        QTest::newRow("whole yuan") << QJsonObject{{"total_fee", 2000}, {"pay_method", "apple_iap"}} << "未知商品"
                                    << "20元" << "apple";
        QTest::newRow("one fen") << QJsonObject{{"total_fee", 1}, {"pay_method", "wechat_virtual"}} << "未知商品"
                                 << "0.01元" << "weixin";
        QTest::newRow("fraction truncated") << QJsonObject{{"total_fee", 1990.9}, {"pay_method", "balance"}} << "未知商品"
                                            << "19.90元" << "wallet";
        QTest::newRow("admin") << QJsonObject{{"pay_method", "admin"}} << "未知商品" << "19.90元" << "wallet";
        QTest::newRow("unknown method") << QJsonObject{{"pay_method", "cash"}} << "未知商品" << "19.90元" << "wallet";
        QTest::newRow("refund") << QJsonObject{{"order_type", "refund"}, {"pay_method", "wechat"}, {"items", QJsonArray{a}}}
                                << "退款" << "-19.90元" << "refund";
        // A refund already carrying a negative fee still gets exactly one minus, so the sign shown
        // comes from the order type and not from the stored fee.
        QTest::newRow("signed refund, one minus")
            << QJsonObject{{"order_type", "refund"}, {"total_fee", -1990}} << "退款" << "-19.90元" << "refund";
    }
    void orderRecordTexts()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, title);
        QFETCH(QString, amount);
        QFETCH(QString, icon);
        QJsonObject json = orderJson();
        // Changes replace keys of the base order one by one, so a row only names what it alters.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            json.insert(it.key(), it.value());
        const OrderRecord order = readOrFail<OrderRecord>(json);
        QCOMPARE(order.displayName(), title);
        QCOMPARE(order.amountText(), amount);
        QCOMPARE(order.iconSource(), QStringLiteral("qrc:/assets/svgs/%1.svg").arg(icon));
        QCOMPARE(readOrFail<OrderRecord>(order.toJson().toJsonValue().toObject()), order);
    }

    // fee_type defaults to CNY and payment_at to absent; the shown time is payment_at when
    // present, otherwise created_at.
    void orderRecordReading()
    {
        const OrderRecord order = readOrFail<OrderRecord>(orderJson());
        QCOMPARE(order.feeType, QStringLiteral("CNY"));
        QCOMPARE(order.payMethod, QString());
        QCOMPARE(order.paymentAt, std::nullopt);
        QCOMPARE(order.timeText(), localText("2026-01-02T03:04:05Z"));
        QJsonObject paid = orderJson();
        paid.insert("payment_at", "2026-02-03T04:05:06+08:00");
        QCOMPARE(readOrFail<OrderRecord>(paid).timeText(), localText("2026-02-03T04:05:06+08:00"));
        QJsonObject bad = orderJson();
        bad.insert("created_at", "昨天");
        // An unparseable created_at still reads, but its time text is empty.
        QCOMPARE(readOrFail<OrderRecord>(bad).timeText(), QString());

        // Item quantity is truncated from 2.9 to 2, and defaults to 1 when absent.
        const auto item = readOrFail<OrderItemRecord>({{"id", "i"}, {"quantity", 2.9}});
        QCOMPARE(item.quantity, 2);
        QCOMPARE(readOrFail<OrderItemRecord>({{"id", "i"}}).quantity, 1);
        for (const char *key : {"id", "trade_no", "order_type", "order_status", "total_fee", "created_at"}) {
            QJsonObject missing = orderJson();
            missing.remove(QLatin1String(key));
            QVERIFY2(!OrderRecord::fromJson(missing), key);
        }
        QJsonObject badItem = orderJson();
        // One unreadable item, here without an id, makes the whole order unreadable.
        badItem.insert("items", QJsonArray{QJsonObject{{"product_name", "no id"}}});
        QVERIFY(!OrderRecord::fromJson(badItem));

        // A page needs a pagination object; an empty next_cursor means no further page, and
        // missing data reads as an empty list.
        QVERIFY(!OrderListResponse::fromJson({{"data", QJsonArray{orderJson()}}})); // pagination required
        const auto page = readOrFail<OrderListResponse>(
            {{"pagination", QJsonObject{{"next_cursor", ""}}}, {"data", QJsonArray{orderJson()}}});
        QCOMPARE(page.data.size(), 1);
        QVERIFY(!page.pagination.hasMore());
        QVERIFY(readOrFail<OrderListResponse>({{"pagination", QJsonObject{}}}).data.isEmpty());
    }

    // A package with price 0 is named as a gift, any other price as bought, both followed by its
    // total count; 100.6 is truncated to 100. status defaults to active.
    void ownedPackageTexts()
    {
        const auto gift = readOrFail<UserDubbingPackage>({{"id", "g"}, {"price", 0}, {"total_count", 10}});
        QCOMPARE(gift.displayName(), QStringLiteral("赠送配音包10条"));
        QCOMPARE(gift.expireAtFormatted(), QString());
        QCOMPARE(gift.status, QStringLiteral("active"));
        const auto bought = readOrFail<UserDubbingPackage>(
            {{"id", "b"}, {"price", 1}, {"total_count", 100.6}, {"expire_at", "2025-03-07T09:05:00"}});
        QCOMPARE(bought.displayName(), QStringLiteral("购买配音包100条"));
        // An expiry without a zone is read as local time and shown as written, to the minute.
        QCOMPARE(bought.expireAtFormatted(), QStringLiteral("2025-03-07 09:05")); // no zone: local
        const auto odd = readOrFail<UserDubbingPackage>({{"id", "o"}, {"expire_at", "next spring"}});
        // An expiry that does not parse is shown exactly as received, unlike an order's time,
        // which becomes empty.
        QCOMPARE(odd.expireAtFormatted(), QStringLiteral("next spring"));

        // Four known package states map to fixed texts; any other state, such as "frozen", is
        // shown as is.
        QCOMPARE(UserDubbingPackageNotifier::statusText("pending"), QStringLiteral("待使用"));
        QCOMPARE(UserDubbingPackageNotifier::statusText("active"), QStringLiteral("使用中"));
        QCOMPARE(UserDubbingPackageNotifier::statusText("exhausted"), QStringLiteral("已用完"));
        QCOMPARE(UserDubbingPackageNotifier::statusText("expired"), QStringLiteral("已过期"));
        QCOMPARE(UserDubbingPackageNotifier::statusText("frozen"), QStringLiteral("frozen"));
    }

    // deducted_count defaults to 0, an unparseable created_at is shown raw, and work_id is
    // required and must be a string.
    void consumptionTexts()
    {
        const QJsonObject base{{"id", "c"}, {"work_id", "w"}, {"source_type", "export"}, {"created_at", "2026-01-02T03:04:05+08:00"}};
        const auto record = readOrFail<DubbingConsumption>(base);
        QCOMPARE(record.deductedCount, 0);
        QCOMPARE(record.createdAtFormatted(), localText("2026-01-02T03:04:05+08:00"));
        QJsonObject raw = base;
        raw.insert("created_at", "刚刚");
        QCOMPARE(readOrFail<DubbingConsumption>(raw).createdAtFormatted(), QStringLiteral("刚刚"));
        QJsonObject noWork = base;
        noWork.remove("work_id");
        QVERIFY(!DubbingConsumption::fromJson(noWork));
        noWork.insert("work_id", 7);
        QVERIFY(!DubbingConsumption::fromJson(noWork));
    }
};

QTEST_GUILESS_MAIN(TestOrderRecords)
#include "test_order_records.moc"
