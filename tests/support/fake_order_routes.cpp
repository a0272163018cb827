/*
 * Serves the fake service's order, payment and dubbing-package endpoints from in-memory lists kept
 * per user. Creating an order makes it pending, and prepay moves it to paying and stamps the time.
 * Each later status query by trade number checks whether the configured delay has passed and then
 * applies the configured outcome. Completing an order adds an owned package, raises the user's
 * quota through the auth routes and prepends a record to the order history. Tests can bypass this
 * flow with scripted replies or status words, and the first touching request of a user can seed a
 * varied history. All list endpoints share one cursor pager.
 */
#include "support/fake_order_routes.h"

#include "shared/services/clock.h"
#include "support/fake_auth_routes.h"
#include "support/fake_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <optional>

namespace {
FakeReply orderOk(const QJsonValue &body)
{
    return FakeReply::json(200, body);
}

// Every validation failure on these routes is a 422 with this one error type; only the message
// differs.
FakeReply orderInvalid(const QString &message)
{
    return FakeReply::error(422, QStringLiteral("invalid_request_error"), message);
}

// Cursor paging over a list: the cursor is the offset of the next page.
std::optional<QJsonObject> orderPage(const FakeRequest &request, const QList<QJsonObject> &all, bool withPagination)
{
    // page_size defaults to 20 and must be 1 to 100. next_cursor defaults to 0 and is a plain
    // offset. Non-numeric or out-of-range values give nullopt, which callers turn into a 422.
    bool sizeOk = true;
    const int size = request.hasQuery(QStringLiteral("page_size"))
        ? request.queryValue(QStringLiteral("page_size")).toInt(&sizeOk)
        : 20;
    bool cursorOk = true;
    const int from = request.hasQuery(QStringLiteral("next_cursor"))
        ? request.queryValue(QStringLiteral("next_cursor")).toInt(&cursorOk)
        : 0;
    if (!sizeOk || !cursorOk || size < 1 || size > 100 || from < 0)
        return std::nullopt;
    const int total = int(all.size());
    // Clamping turns a cursor past the end into an empty page rather than an error: with 5 items
    // and cursor 10, start and end are both 5 and data is empty.
    const int start = std::min(from, total);
    const int end = std::min(from + size, total);
    QJsonArray data;
    for (int i = start; i < end; ++i)
        data.append(all.at(i));
    QJsonObject body{{"data", data}};
    if (withPagination) {
        // next_cursor is the offset after this page, as a string, or empty on the last page. With
        // 45 items and size 20 the pages return "20", "40", then an empty cursor.
        body.insert(QStringLiteral("pagination"),
                    QJsonObject{{"type", "cursor"},
                                {"page_size", size},
                                {"next_cursor", end < total ? QJsonValue(QString::number(end)) : QJsonValue("")}});
    }
    return body;
}

QJsonObject devOffer(const QString &id, const QString &name, int price, int count, int chars, int duration,
                     const QString &unit, bool isDefault, const QString &tag)
{
    // iap_product_id is the id with a prefix, and iap_price repeats price.
    return {{"id", id},         {"iap_product_id", QStringLiteral("iap.") + id},
            {"name", name},     {"price", price},
            {"iap_price", price}, {"count", count},
            {"chars_per_use", chars}, {"valid_duration", duration},
            {"valid_duration_unit", unit}, {"is_default", isDefault},
            {"tag", tag}};
}
} // namespace

FakeOrderRoutes *FakeOrderRoutes::install(FakeService &service, Clock *clock)
{
    // There is one route set per service: a second install returns the existing child instead of
    // registering the routes twice.
    if (FakeOrderRoutes *existing = of(service))
        return existing;
    auto *routes = new FakeOrderRoutes(service, clock);
    routes->registerRoutes();
    return routes;
}

FakeOrderRoutes *FakeOrderRoutes::of(FakeService &service)
{
    // Only direct children are searched, which matches the constructor parenting this object to
    // the service.
    return service.findChild<FakeOrderRoutes *>(QString(), Qt::FindDirectChildrenOnly);
}

FakeOrderRoutes::FakeOrderRoutes(FakeService &service, Clock *clock)
    : QObject(&service), offers(devOffers()), m_service(service), m_clock(clock)
{
}

QList<QJsonObject> FakeOrderRoutes::devOffers()
{
    // Four offers. Only pkg-50 is the default, and the month and year units are what complete()
    // turns into an expiry.
    return {
        devOffer(QStringLiteral("pkg-10"), QStringLiteral("10条配音包"), 990, 10, 300, 1, QStringLiteral("month"), false, {}),
        devOffer(QStringLiteral("pkg-50"), QStringLiteral("50条配音包"), 2990, 50, 500, 3, QStringLiteral("month"), true,
                 QStringLiteral("热销")),
        devOffer(QStringLiteral("pkg-100"), QStringLiteral("100条配音包"), 9800, 100, 1000, 1, QStringLiteral("year"), false, {}),
        devOffer(QStringLiteral("pkg-300"), QStringLiteral("300条配音包"), 29900, 300, 1000, 1, QStringLiteral("year"), false,
                 {}),
    };
}

void FakeOrderRoutes::registerRoutes()
{
    // Each route callback captures `this`, so these routes stay usable only while this object, a
    // child of the service, is alive.
    auto bind = [this](FakeReply (FakeOrderRoutes::*handler)(const FakeRequest &)) {
        return [this, handler](const FakeRequest &request) { return (this->*handler)(request); };
    };
    m_service.route("GET", QStringLiteral("/api/v1/config/pricing/packages"), bind(&FakeOrderRoutes::pricing));
    m_service.route("POST", QStringLiteral("/api/v1/orders"), bind(&FakeOrderRoutes::createOrder));
    m_service.route("POST", QStringLiteral("/api/v1/payments/wechat/prepay"), bind(&FakeOrderRoutes::prepay));
    m_service.route("GET", QStringLiteral("/api/v1/orders"), bind(&FakeOrderRoutes::ordersQuery));
    m_service.route("GET", QStringLiteral("/api/v1/dubbing-packages"), bind(&FakeOrderRoutes::ownedPackages));
    m_service.route("GET", QStringLiteral("/api/v1/dubbing-packages/consumptions"),
                    bind(&FakeOrderRoutes::packageConsumptions));
    // This control route lets a test set the payment outcome and its delay over HTTP.
    m_service.controlRoute(QStringLiteral("payments"), bind(&FakeOrderRoutes::control));
}

qint64 FakeOrderRoutes::nowMs() const
{
    // Order trade numbers and the payment delay both use the clock's elapsed milliseconds when a
    // clock is given, and wall time since the epoch otherwise.
    return m_clock ? m_clock->elapsedMs() : QDateTime::currentMSecsSinceEpoch();
}

QString FakeOrderRoutes::nowIso() const
{
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
    return now.toUTC().toString(Qt::ISODate);
}

void FakeOrderRoutes::setPaymentOutcome(const QString &outcome, int afterMs)
{
    m_outcome = outcome;
    // A negative delay is clamped to 0, so the outcome applies on the very next status query.
    m_outcomeAfterMs = std::max(0, afterMs);
}

void FakeOrderRoutes::scriptStatus(const QString &tradeNo, QList<FakeReply> replies)
{
    // These replies queue behind any already scripted for the same trade number. Replies under "*"
    // serve any trade number whose own queue is empty.
    m_scriptedStatus[tradeNo].append(std::move(replies));
}

FakeReply FakeOrderRoutes::statusReply(const QString &id, const QString &tradeNo, const QString &status)
{
    return FakeReply::json(
        200, QJsonObject{{"data", QJsonArray{QJsonObject{{"id", id}, {"trade_no", tradeNo}, {"order_status", status}}}}});
}

void FakeOrderRoutes::touch(const QString &user)
{
    // Seeding happens once per user, on the first request that calls this. A request without a
    // token has an empty user, and that empty user is seeded too.
    if (m_seen.contains(user))
        return;
    m_seen.insert(user, true);
    if (m_seedAccounts)
        seedAccount(user);
}

FakeOrderRoutes::Order *FakeOrderRoutes::findOrder(const QString &user, const QString &key, bool byTradeNo)
{
    // A linear search that only matches the requesting user's orders, so no user can reach another
    // user's order by id or trade number.
    for (Order &order : orders) {
        if (order.user == user && (byTradeNo ? order.tradeNo : order.id) == key)
            return &order;
    }
    return nullptr;
}

FakeReply FakeOrderRoutes::pricing(const FakeRequest &)
{
    QJsonArray list;
    for (const QJsonObject &offer : std::as_const(offers))
        list.append(offer);
    return orderOk(list);
}

FakeReply FakeOrderRoutes::createOrder(const FakeRequest &request)
{
    touch(request.user);
    const QJsonObject body = request.json.toObject();
    const QJsonArray items = body.value(QStringLiteral("items")).toArray();
    if (!request.json.isObject() || items.size() != 1 || !items.at(0).isObject())
        return orderInvalid(QStringLiteral("exactly one item is required"));
    const QJsonObject item = items.at(0).toObject();
    // Only a single dubbing_package with quantity 1 is accepted. A missing quantity reads as 0 and
    // is rejected.
    if (item.value(QStringLiteral("product_type")).toString() != QLatin1String("dubbing_package")
        || item.value(QStringLiteral("quantity")).toInt() != 1)
        return orderInvalid(QStringLiteral("only one dubbing package can be ordered"));
    const QString productId = item.value(QStringLiteral("product_id")).toString();
    const auto offer = std::find_if(offers.cbegin(), offers.cend(), [&](const QJsonObject &o) {
        return o.value(QStringLiteral("id")).toString() == productId;
    });
    if (offer == offers.cend())
        return orderInvalid(QStringLiteral("unknown product_id"));
    Order order;
    // The serial is shared with the package ids made in complete(), so order numbers can skip
    // values.
    ++m_serial;
    order.id = QStringLiteral("ord-%1").arg(m_serial);
    // The trade number is T, then nowMs, then the serial padded to four digits: nowMs 1500 and
    // serial 3 give T15000003.
    order.tradeNo = QStringLiteral("T%1%2").arg(nowMs()).arg(m_serial, 4, 10, QLatin1Char('0'));
    order.user = request.user;
    order.package = *offer;
    order.status = QStringLiteral("pending");
    order.createdAt = nowIso();
    orders.append(order);
    return orderOk(QJsonObject{{"id", order.id},
                               {"trade_no", order.tradeNo},
                               {"order_status", order.status},
                               {"total_fee", offer->value(QStringLiteral("price"))}});
}

FakeReply FakeOrderRoutes::prepay(const FakeRequest &request)
{
    const QJsonObject body = request.json.toObject();
    // The order is found by order id, not trade number, and only among the caller's orders.
    Order *order = findOrder(request.user, body.value(QStringLiteral("order_id")).toString(), false);
    if (!order)
        return FakeReply::error(404, QStringLiteral("not_found_error"), QStringLiteral("订单不存在"));
    // Only a pending order can be prepaid. A second prepay of the same order gets 422, because it
    // is already paying.
    if (order->status != QLatin1String("pending"))
        return orderInvalid(QStringLiteral("订单状态不可支付"));
    order->status = QStringLiteral("paying");
    // This time starts the outcome delay that advance() measures.
    order->prepaidAtMs = nowMs();
    // The timestamp is in seconds, while prepaidAtMs is in the clock's milliseconds.
    const QString timestamp = QString::number((m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc()).toSecsSinceEpoch());
    // The nonce is deterministic: the first 16 hex digits of the MD5 of the trade number, so
    // repeated runs give the same value.
    const QString nonce = QString::fromLatin1(
        QCryptographicHash::hash(order->tradeNo.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
    QJsonObject params{{"appid", QLatin1String(devAppId)},
                       {"partnerid", "1900000109"},
                       {"prepay_id", QStringLiteral("wx-prepay-") + order->id},
                       {"package", "Sign=WXPay"},
                       {"noncestr", nonce},
                       {"timestamp", timestamp}};
    QByteArray signed_;
    // The string to sign lists key=value pairs in ascending key order, each followed by &,
    // including one after the last pair. It is then signed with HMAC-SHA256 under paySecret as
    // upper-case hex. sign and trade_type are added afterwards and are not signed.
    for (const char *key : {"appid", "noncestr", "package", "partnerid", "prepay_id", "timestamp"})
        signed_ += QByteArray(key) + '=' + params.value(QLatin1String(key)).toString().toUtf8() + '&';
    params.insert(QStringLiteral("sign"), QString::fromLatin1(QMessageAuthenticationCode::hash(
                                                                  signed_, QByteArray(paySecret), QCryptographicHash::Sha256)
                                                                  .toHex()
                                                                  .toUpper()));
    params.insert(QStringLiteral("trade_type"), "APP");
    return orderOk(params);
}

void FakeOrderRoutes::advance(Order &order)
{
    // Only a prepaid order moves on. Pending, completed, paid and closed orders are left as they
    // are.
    if (order.status != QLatin1String("paying") || order.prepaidAtMs < 0)
        return;
    // The order waits until the delay has passed since prepay. With prepay at 1000 and a delay of
    // 3000 it is still paying at 3999, and the outcome applies at 4000.
    if (nowMs() - order.prepaidAtMs < m_outcomeAfterMs)
        return;
    // completed goes through complete(), while paid and closed only set the status. The outcome
    // pending leaves the order paying, and ordersQuery shows that as pending.
    if (m_outcome == QLatin1String("completed"))
        complete(order);
    else if (m_outcome == QLatin1String("paid") || m_outcome == QLatin1String("closed"))
        order.status = m_outcome;
}

void FakeOrderRoutes::complete(Order &order)
{
    order.status = QStringLiteral("completed");
    const QJsonObject &offer = order.package;
    const qint64 count = offer.value(QStringLiteral("count")).toInteger();
    const qint64 price = offer.value(QStringLiteral("price")).toInteger();
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
    const qint64 duration = offer.value(QStringLiteral("valid_duration")).toInteger();
    // The unit defaults to month when it is absent, and any unit other than day or year is also
    // counted in months. pkg-50 therefore expires three months after now.
    const QString unit = offer.value(QStringLiteral("valid_duration_unit")).toString(QStringLiteral("month"));
    const QDateTime expire = unit == QLatin1String("day") ? now.addDays(duration)
        : unit == QLatin1String("year")                  ? now.addYears(int(duration))
                                                          : now.addMonths(int(duration));
    ++m_serial;
    // Prepended so the newest purchase comes first in the owned list. The same holds for the order
    // records below.
    packages[order.user].prepend(QJsonObject{{"id", QStringLiteral("up-%1").arg(m_serial)},
                                             {"price", price},
                                             {"total_count", count},
                                             {"remain_count", count},
                                             {"start_at", now.toUTC().toString(Qt::ISODate)},
                                             {"expire_at", expire.toUTC().toString(Qt::ISODate)},
                                             {"status", "active"}});
    // The package's count is credited to this user's quota, which the auth routes keep.
    FakeAuthRoutes::install(m_service)->account(order.user).quota += count;
    const QString name = offer.value(QStringLiteral("name")).toString();
    // The history record reuses the order's id and creation time, and its single item's id is the
    // order id followed by -1.
    records[order.user].prepend(QJsonObject{
        {"id", order.id},
        {"trade_no", order.tradeNo},
        {"order_type", "purchase"},
        {"order_status", "completed"},
        {"total_fee", price},
        {"fee_type", "CNY"},
        {"pay_method", "wechat"},
        {"payment_at", now.toUTC().toString(Qt::ISODate)},
        {"created_at", order.createdAt},
        {"items", QJsonArray{QJsonObject{{"id", order.id + QStringLiteral("-1")},
                                         {"product_type", "dubbing_package"},
                                         {"product_name", name},
                                         {"quantity", 1},
                                         {"unit_price", price},
                                         {"subtotal", price},
                                         {"item_status", "completed"}}}},
    });
}

FakeReply FakeOrderRoutes::ordersQuery(const FakeRequest &request)
{
    touch(request.user);
    // A lookup by trade_no takes precedence; the status listing is used only when trade_no is
    // absent.
    if (request.hasQuery(QStringLiteral("trade_no"))) {
        const QString tradeNo = request.queryValue(QStringLiteral("trade_no"));
        // Each query consumes one scripted reply: the trade number's own queue first, then the "*"
        // queue.
        for (const QString &key : {tradeNo, QStringLiteral("*")}) {
            if (auto it = m_scriptedStatus.find(key); it != m_scriptedStatus.end() && !it->isEmpty())
                return it->takeFirst();
        }
        Order *order = findOrder(request.user, tradeNo, true);
        // Status words come before the real order. Each query takes one word, even when this user
        // has no such order.
        if (!m_statusWords.isEmpty())
            return scriptedStatusReply(m_statusWords.takeFirst(), tradeNo, order);
        // An unknown trade number for this user gives an empty data list, not a 404.
        if (!order)
            return orderOk(QJsonObject{{"data", QJsonArray{}}});
        advance(*order);
        // With outcome pending, a paying order is shown as pending, so the internal paying state
        // never reaches the client.
        const QString shown = order->status == QLatin1String("paying") && m_outcome == QLatin1String("pending")
            ? QStringLiteral("pending")
            : order->status;
        return orderOk(QJsonObject{{"data", QJsonArray{QJsonObject{
                                                {"id", order->id}, {"trade_no", order->tradeNo}, {"order_status", shown}}}}});
    }
    if (!request.hasQuery(QStringLiteral("status")))
        return orderInvalid(QStringLiteral("trade_no or status is required"));
    QList<QJsonObject> wanted;
    QStringList statuses;
    // Every status key counts, so status=paid&status=completed lists both kinds, in history order.
    for (const auto &[key, value] : request.query) {
        if (key == QLatin1String("status"))
            statuses.append(value);
    }
    // Only history records are listed, so an order made here appears only after complete() has
    // recorded it.
    for (const QJsonObject &record : records.value(request.user)) {
        if (statuses.contains(record.value(QStringLiteral("order_status")).toString()))
            wanted.append(record);
    }
    const std::optional<QJsonObject> page = orderPage(request, wanted, true);
    if (!page)
        return orderInvalid(QStringLiteral("bad paging"));
    return orderOk(*page);
}

FakeReply FakeOrderRoutes::scriptedStatusReply(const QString &word, const QString &tradeNo, const Order *order)
{
    // When no order matches, ord-unknown stands in as the id in the reply.
    const QString id = order ? order->id : QStringLiteral("ord-unknown");
    // The words work as follows. fail gives the standard error of that kind. empty gives an empty
    // data list, and missing gives no data key at all. other:X gives an order with another id and
    // trade number in status X. bare:X gives no trade_no. Any other word is used as the status
    // itself.
    if (word == QLatin1String("fail"))
        return FakeReply::apiError(QStringLiteral("internal_server_error"));
    if (word == QLatin1String("empty"))
        return orderOk(QJsonObject{{"data", QJsonArray{}}});
    if (word == QLatin1String("missing"))
        return orderOk(QJsonObject{});
    if (word.startsWith(QLatin1String("other:")))
        return statusReply(QStringLiteral("ord-other"), tradeNo + QStringLiteral("-other"), word.mid(6));
    if (word.startsWith(QLatin1String("bare:")))
        return orderOk(QJsonObject{{"data", QJsonArray{QJsonObject{{"id", id}, {"order_status", word.mid(5)}}}}});
    return statusReply(id, tradeNo, word);
}

FakeReply FakeOrderRoutes::ownedPackages(const FakeRequest &request)
{
    touch(request.user);
    // A user with no packages gets an empty page, not an error.
    const std::optional<QJsonObject> page = orderPage(request, packages.value(request.user), true);
    if (!page)
        return orderInvalid(QStringLiteral("bad paging"));
    return orderOk(*page);
}

FakeReply FakeOrderRoutes::packageConsumptions(const FakeRequest &request)
{
    touch(request.user);
    // Consumptions are keyed by package id alone, not by user. A missing or empty user_package_id
    // is rejected before paging.
    const QString package = request.queryValue(QStringLiteral("user_package_id"));
    if (package.isEmpty())
        return orderInvalid(QStringLiteral("user_package_id is required"));
    const std::optional<QJsonObject> page = orderPage(request, consumptions.value(package), true);
    if (!page)
        return orderInvalid(QStringLiteral("bad paging"));
    return orderOk(*page);
}

FakeReply FakeOrderRoutes::control(const FakeRequest &request)
{
    const QJsonObject in = request.json.toObject();
    const QString outcome = in.value(QStringLiteral("outcome")).toString();
    static const QStringList known{QStringLiteral("completed"), QStringLiteral("paid"), QStringLiteral("closed"),
                                   QStringLiteral("pending")};
    if (!known.contains(outcome))
        return orderInvalid(QStringLiteral("outcome is completed, paid, closed or pending"));
    // after_ms defaults to 3000 when it is absent or not a whole number. setPaymentOutcome clamps
    // negative values to 0.
    setPaymentOutcome(outcome, in.value(QStringLiteral("after_ms")).toInt(3000));
    return orderOk(QJsonObject{});
}

void FakeOrderRoutes::seedAccount(const QString &user)
{
    // Marks the user as seen, so a direct call is not followed by a second seeding from touch().
    m_seen.insert(user, true);
    // Orders: every payment method, a refund, none / one / two items, odd amounts, a bad time.
    static const QStringList methods{QStringLiteral("wechat"),  QStringLiteral("wechat_virtual"),
                                     QStringLiteral("alipay"),  QStringLiteral("apple_iap"),
                                     QStringLiteral("balance"), QStringLiteral("admin"),
                                     QString()};
    static const QList<double> fees{1990, 2000, 1, 1990.5, 990, 9800};
    QList<QJsonObject> &orderList = records[user];
    // 25 records fill more than one page of 20. i=3 is a refund, i=5 has no items and i=7 has two.
    // i=1, 5, 9 and so on are paid, the rest completed. Fees and pay methods cycle through their
    // lists, so i=6 and i=13 get the empty method.
    for (int i = 0; i < 25; ++i) {
        const bool refund = i == 3;
        QJsonArray items;
        const int itemCount = i == 5 ? 0 : (i == 7 ? 2 : 1);
        for (int k = 0; k < itemCount; ++k) {
            items.append(QJsonObject{{"id", QStringLiteral("seed-%1-%2").arg(i).arg(k)},
                                     {"product_type", "dubbing_package"},
                                     {"product_name", k == 0 ? QStringLiteral("50条配音包") : QStringLiteral("10条配音包")},
                                     {"quantity", 1},
                                     {"unit_price", 2990},
                                     {"subtotal", 2990},
                                     {"item_status", "completed"}});
        }
        // The day field falls from 25 at i=0 to 1 at i=24, and the minutes equal i, both padded to
        // two digits.
        QJsonObject record{{"id", QStringLiteral("seed-%1").arg(i + 1)},
                           {"trade_no", QStringLiteral("T2026010%1%2").arg(i % 9 + 1).arg(100000 + i)},
                           {"order_type", refund ? "refund" : "purchase"},
                           {"order_status", i % 4 == 1 ? "paid" : "completed"},
                           {"total_fee", fees.at(i % fees.size())},
                           {"fee_type", "CNY"},
                           {"pay_method", methods.at(i % methods.size())},
                           {"created_at", QStringLiteral("2026-01-%1T08:%2:00+08:00").arg(25 - i % 25, 2, 10, QLatin1Char('0'))
                                              .arg(i, 2, 10, QLatin1Char('0'))},
                           {"items", items}};
        // Only every third record (i=0, 3, 6, ...) has payment_at.
        if (i % 3 == 0)
            record.insert(QStringLiteral("payment_at"), QStringLiteral("2026-01-%1T08:%2:30Z")
                                                            .arg(25 - i % 25, 2, 10, QLatin1Char('0'))
                                                            .arg(i, 2, 10, QLatin1Char('0')));
        // i=9 gets a created_at that is not a timestamp.
        if (i == 9)
            record.insert(QStringLiteral("created_at"), QStringLiteral("昨天"));
        orderList.append(record);
    }
    // Packages: a gift, every status and an unknown one, no expiry and an unreadable one.
    auto package = [](const QString &id, int price, int total, int remain, const QJsonValue &expire,
                      const QJsonValue &status) {
        QJsonObject p{{"id", id}, {"price", price}, {"total_count", total}, {"remain_count", remain},
                      {"start_at", "2026-01-01T00:00:00Z"}};
        // An Undefined expire or status leaves that key out.
        if (!expire.isUndefined())
            p.insert(QStringLiteral("expire_at"), expire);
        if (!status.isUndefined())
            p.insert(QStringLiteral("status"), status);
        return p;
    };
    // Package ids carry the user, so packages of different users never share a consumption list,
    // which is keyed by package id alone.
    const QString prefix = QStringLiteral("up-") + user + QLatin1Char('-');
    // The list is assigned, not appended, so it replaces whatever this user's list held before
    // seeding.
    packages[user] = {
        package(prefix + "1", 2990, 50, 38, QStringLiteral("2026-04-01T00:00:00Z"), QStringLiteral("active")),
        package(prefix + "2", 0, 10, 10, QStringLiteral("2026-02-01T12:30:00+08:00"), QJsonValue::Undefined),
        package(prefix + "3", 9800, 100, 100, QStringLiteral("2027-01-01T00:00:00Z"), QStringLiteral("pending")),
        package(prefix + "4", 990, 10, 0, QStringLiteral("2026-02-15T00:00:00Z"), QStringLiteral("exhausted")),
        package(prefix + "5", 990, 10, 4, QStringLiteral("2025-10-01T00:00:00Z"), QStringLiteral("expired")),
        package(prefix + "6", 990, 10, 6, QStringLiteral("2026-06-01T00:00:00Z"), QStringLiteral("frozen")),
        package(prefix + "7", 0, 5, 5, QJsonValue::Undefined, QStringLiteral("active")),
        package(prefix + "8", 990, 10, 10, QStringLiteral("next spring"), QStringLiteral("active")),
    };
    // Consumption: 45 records (three pages) of the first package, one time unreadable, one
    // without a count.
    QList<QJsonObject> &used = consumptions[prefix + "1"];
    // With the default page size of 20, the pages start at cursors 0, 20 and 40 and hold 20, 20
    // and 5 records. deducted_count alternates between 1 and 2.
    for (int i = 0; i < 45; ++i) {
        QJsonObject c{{"id", QStringLiteral("c-%1").arg(i + 1)},
                      {"work_id", QStringLiteral("w%1").arg(i + 1)},
                      {"source_type", "export"},
                      {"package_id", prefix + "1"},
                      {"text_length", 120 + i},
                      {"deducted_count", 1 + i % 2},
                      {"created_at", QStringLiteral("2026-01-%1T%2:05:00+08:00")
                                         .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                         .arg(8 + i % 12, 2, 10, QLatin1Char('0'))}};
        if (i == 4)
            c.insert(QStringLiteral("created_at"), QStringLiteral("刚刚"));
        if (i == 6)
            c.remove(QStringLiteral("deducted_count"));
        used.append(c);
    }
}
