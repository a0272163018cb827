/*
 * Turns order, payment and package-pricing records to and from JSON, and formats their money and
 * display texts. Amounts stay integer fen throughout. formatYuan and formatUnitPrice work on the
 * unsigned magnitude, so even the most negative qint64 gets a sign and digits, and the unit price
 * widens to 128 bits before it multiplies. Every fromJson reads all its fields through one
 * JsonReader and ends in orderRecordResult, which yields the record only if no read failed. Nested
 * row lists stop at the first bad row and fail the whole record with that row's error.
 */
#include "features/orders/models/order_models.h"

#include "utils/string_utils.h"

#include <QDateTime>

namespace {
QString twoDecimals(quint64 absFen)
{
    // Writes whole yuan, then the remainder padded to two digits: 990 gives "9" and "90", and 5
    // gives "0.05".
    return QStringLiteral("%1.%2").arg(absFen / 100).arg(absFen % 100, 2, 10, QLatin1Char('0'));
}

// |value| in the unsigned type, where the magnitude of INT64_MIN fits.
quint64 magnitudeOf(qint64 value)
{
    // Subtracting in the unsigned type wraps modulo 2^64, so -150 yields 150 and INT64_MIN yields
    // 2^63 without any signed overflow.
    return value < 0 ? quint64(0) - quint64(value) : quint64(value);
}

// A required integer: any JSON number, truncated; missing or null fails the record.
qint64 requiredOrderInt(JsonReader &r, const QString &key)
{
    const std::optional<qint64> value = r.optInt(key);
    // The "missing" error is added only while the reader is still ok, so an error it already holds
    // is kept. The 0 returned on failure is never seen, because orderRecordResult then drops the
    // record.
    if (!value && r.ok())
        r.fail(QStringLiteral("'%1' is missing").arg(key));
    return value.value_or(0);
}

template<typename T>
JsonRead<T> orderRecordResult(JsonReader &r, T value)
{
    // This is the shared tail of the record readers: the value comes back only when no read along
    // the way failed.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(value), {}};
}
} // namespace

QString money::formatYuan(qint64 fen)
{
    const quint64 magnitude = magnitudeOf(fen);
    // The sign comes from the signed input and the digits from the magnitude. -150 gives "-" and
    // 150, which is not a multiple of 100, so the result is "-1.50". INT64_MIN has magnitude
    // 9223372036854775808 and gives "-92233720368547758.08".
    const QString sign = fen < 0 ? QStringLiteral("-") : QString();
    if (magnitude % 100 == 0)
        return sign + QString::number(magnitude / 100);
    return sign + twoDecimals(magnitude);
}

QString money::formatUnitPrice(qint64 priceFen, qint64 count)
{
    // A zero or negative count has no unit price and returns "0" before any division.
    if (count <= 0)
        return QStringLiteral("0");
    // The service's numbers may be as large as they come: 128 bits hold count * 100 and 2p + c.
    using Wide = unsigned __int128;
    const quint64 magnitude = magnitudeOf(priceFen);
    const QString sign = priceFen < 0 && magnitude != 0 ? QStringLiteral("-") : QString();
    const Wide perUse = Wide(count) * 100;
    // Exact case: 10000 fen over 100 dubbings makes perUse 10000 with remainder 0, so the result
    // is "1". The quotient is at most the price magnitude, so it fits in quint64.
    if (magnitude % perUse == 0)
        return sign + QString::number(quint64(magnitude / perUse));
    // Half up to a whole fen: (2p + c) / 2c, below the price itself.
    const quint64 fenPerUse = quint64((2 * Wide(magnitude) + Wide(count)) / (2 * Wide(count)));
    return sign + twoDecimals(fenPerUse);
}

QString DubbingPackageConfig::validDurationFormatted() const
{
    const QString amount = QString::number(validDuration);
    // Units are compared exactly, so "Day" or "months" falls through to the raw append.
    if (validDurationUnit == QLatin1String("day"))
        return amount + QStringLiteral("天");
    if (validDurationUnit == QLatin1String("month"))
        return amount + QStringLiteral("个月");
    if (validDurationUnit == QLatin1String("year"))
        return amount + QStringLiteral("年");
    return amount + validDurationUnit;
}

JsonRead<DubbingPackageConfig> DubbingPackageConfig::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("DubbingPackageConfig"));
    DubbingPackageConfig p;
    // Only id and name are required; the other keys fall back to 0, false, an empty text or the
    // unit "month".
    p.id = r.reqString(QStringLiteral("id"));
    p.iapProductId = r.optString(QStringLiteral("iap_product_id"), QString());
    p.name = r.reqString(QStringLiteral("name"));
    p.price = r.optInt(QStringLiteral("price"), 0);
    p.iapPrice = r.optInt(QStringLiteral("iap_price"), 0);
    p.count = r.optInt(QStringLiteral("count"), 0);
    p.charsPerUse = r.optInt(QStringLiteral("chars_per_use"), 0);
    p.validDuration = r.optInt(QStringLiteral("valid_duration"), 0);
    p.validDurationUnit = r.optString(QStringLiteral("valid_duration_unit"), QStringLiteral("month"));
    p.isDefault = r.optBool(QStringLiteral("is_default"), false);
    p.tag = r.optString(QStringLiteral("tag"), QString());
    return orderRecordResult(r, std::move(p));
}

OrderedJson DubbingPackageConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("iap_product_id"), iapProductId);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("price"), price);
    json.insert(QStringLiteral("iap_price"), iapPrice);
    json.insert(QStringLiteral("count"), count);
    json.insert(QStringLiteral("chars_per_use"), charsPerUse);
    json.insert(QStringLiteral("valid_duration"), validDuration);
    json.insert(QStringLiteral("valid_duration_unit"), validDurationUnit);
    json.insert(QStringLiteral("is_default"), isDefault);
    json.insert(QStringLiteral("tag"), tag);
    return json;
}

OrderedJson CreateOrderItem::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("product_type"), productType);
    json.insert(QStringLiteral("product_id"), productId);
    json.insert(QStringLiteral("quantity"), quantity);
    return json;
}

OrderedJson CreateOrderRequest::toJson() const
{
    // The item array is built first. The object then gets remark before items, and that is the key
    // order written.
    OrderedJson list = OrderedJson::array();
    for (const CreateOrderItem &item : items)
        list.append(item.toJson());
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("remark"), remark);
    json.insert(QStringLiteral("items"), std::move(list));
    return json;
}

CreateOrderRequest CreateOrderRequest::forPackage(const QString &packageId)
{
    CreateOrderItem item;
    item.productId = packageId;
    // Builds an empty remark and one item that keeps the struct's defaults, product type
    // "dubbing_package" and quantity 1, with only the package id set.
    return CreateOrderRequest{QString(), {item}};
}

JsonRead<CreateOrderResponse> CreateOrderResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("CreateOrderResponse"));
    CreateOrderResponse o;
    o.id = r.reqString(QStringLiteral("id"));
    o.tradeNo = r.reqString(QStringLiteral("trade_no"));
    o.orderStatus = r.reqString(QStringLiteral("order_status"));
    // Unlike the counts in the other records, the fee has no default, so its absence rejects the
    // response.
    o.totalFee = requiredOrderInt(r, QStringLiteral("total_fee"));
    return orderRecordResult(r, std::move(o));
}

OrderedJson WechatPayRequest::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("order_id"), orderId);
    json.insert(QStringLiteral("trade_type"), tradeType);
    json.insert(QStringLiteral("openid"), openid);
    return json;
}

JsonRead<WechatPayParams> WechatPayParams::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("WechatPayParams"));
    WechatPayParams p;
    p.appid = r.reqString(QStringLiteral("appid"));
    // partnerid may be absent and package defaults to "Sign=WXPay"; every other key is required,
    // including the signature and the timestamp.
    p.partnerid = r.optString(QStringLiteral("partnerid"), QString());
    p.prepayId = r.reqString(QStringLiteral("prepay_id"));
    p.packageValue = r.optString(QStringLiteral("package"), QStringLiteral("Sign=WXPay"));
    p.noncestr = r.reqString(QStringLiteral("noncestr"));
    p.timestamp = r.reqString(QStringLiteral("timestamp"));
    p.sign = r.reqString(QStringLiteral("sign"));
    p.tradeType = r.reqString(QStringLiteral("trade_type"));
    return orderRecordResult(r, std::move(p));
}

OrderedJson WechatPayParams::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("appid"), appid);
    json.insert(QStringLiteral("partnerid"), partnerid);
    json.insert(QStringLiteral("prepay_id"), prepayId);
    json.insert(QStringLiteral("package"), packageValue);
    json.insert(QStringLiteral("noncestr"), noncestr);
    json.insert(QStringLiteral("timestamp"), timestamp);
    json.insert(QStringLiteral("sign"), sign);
    json.insert(QStringLiteral("trade_type"), tradeType);
    return json;
}

OrderStatus parseOrderStatus(const QString &text)
{
    if (text == QLatin1String("pending"))
        return OrderStatus::pending;
    if (text == QLatin1String("paying"))
        return OrderStatus::paying;
    if (text == QLatin1String("paid"))
        return OrderStatus::paid;
    if (text == QLatin1String("completed"))
        return OrderStatus::completed;
    if (text == QLatin1String("closed"))
        return OrderStatus::closed;
    return OrderStatus::unknown;
}

JsonRead<OrderStatusResponse> OrderStatusResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("OrderStatusResponse"));
    OrderStatusResponse s;
    s.id = r.reqString(QStringLiteral("id"));
    // trade_no may be missing from a status row, but id and order_status may not.
    s.tradeNo = r.optString(QStringLiteral("trade_no"), QString());
    s.orderStatus = r.reqString(QStringLiteral("order_status"));
    return orderRecordResult(r, std::move(s));
}

OrderedJson OrderStatusResponse::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("trade_no"), tradeNo);
    json.insert(QStringLiteral("order_status"), orderStatus);
    return json;
}

JsonRead<OrderStatusList> OrderStatusList::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("OrderStatusList"));
    OrderStatusList list;
    // The first row that fails stops the loop and its error becomes the list's. A partly bad
    // answer therefore yields no rows at all, not just the good ones.
    for (const QJsonObject &object : r.objArray(QStringLiteral("data"))) {
        JsonRead<OrderStatusResponse> row = OrderStatusResponse::fromJson(object);
        if (!row) {
            r.fail(row.error);
            break;
        }
        list.data.append(std::move(*row.value));
    }
    return orderRecordResult(r, std::move(list));
}

JsonRead<OrderItemRecord> OrderItemRecord::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("OrderItemRecord"));
    OrderItemRecord i;
    i.id = r.reqString(QStringLiteral("id"));
    i.productType = r.optString(QStringLiteral("product_type"), QString());
    i.productName = r.optString(QStringLiteral("product_name"), QString());
    // An absent quantity counts as 1, matching the struct default, while the prices default to 0.
    i.quantity = r.optInt(QStringLiteral("quantity"), 1);
    i.unitPrice = r.optInt(QStringLiteral("unit_price"), 0);
    i.subtotal = r.optInt(QStringLiteral("subtotal"), 0);
    i.itemStatus = r.optString(QStringLiteral("item_status"), QString());
    return orderRecordResult(r, std::move(i));
}

OrderedJson OrderItemRecord::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("product_type"), productType);
    json.insert(QStringLiteral("product_name"), productName);
    json.insert(QStringLiteral("quantity"), quantity);
    json.insert(QStringLiteral("unit_price"), unitPrice);
    json.insert(QStringLiteral("subtotal"), subtotal);
    json.insert(QStringLiteral("item_status"), itemStatus);
    return json;
}

QString OrderRecord::productName() const
{
    // With items present, every name is joined by "、" as it stands, empty names included: names
    // "A" and "B" give "A、B".
    if (items.isEmpty())
        return QStringLiteral("未知商品");
    QStringList names;
    for (const OrderItemRecord &item : items)
        names.append(item.productName);
    return names.join(QStringLiteral("、"));
}

QString OrderRecord::displayName() const
{
    return isRefund() ? QStringLiteral("退款") : productName();
}

QString OrderRecord::amountText() const
{
    if (!isRefund())
        return money::formatYuan(totalFee) + QStringLiteral("元");
    // A refund may come signed or not; it always shows one minus sign.
    QString magnitude = money::formatYuan(totalFee);
    // Stripping at most one leading minus makes both -1990 and 1990 read "-19.90元".
    if (magnitude.startsWith(QLatin1Char('-')))
        magnitude.remove(0, 1);
    return QStringLiteral("-") + magnitude + QStringLiteral("元");
}

QString OrderRecord::iconSource() const
{
    // The refund check comes first, so a refund shows its own icon whatever payMethod says. An
    // empty or unknown method gets the wallet icon.
    if (isRefund())
        return QStringLiteral("qrc:/assets/svgs/refund.svg");
    if (payMethod == QLatin1String("wechat") || payMethod == QLatin1String("wechat_virtual"))
        return QStringLiteral("qrc:/assets/svgs/weixin.svg");
    if (payMethod == QLatin1String("alipay"))
        return QStringLiteral("qrc:/assets/svgs/alipay.svg");
    if (payMethod == QLatin1String("apple_iap"))
        return QStringLiteral("qrc:/assets/svgs/apple.svg");
    return QStringLiteral("qrc:/assets/svgs/wallet.svg");
}

QString OrderRecord::timeText() const
{
    return StringUtils::timeFormat(paymentAt.value_or(createdAt));
}

JsonRead<OrderRecord> OrderRecord::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("OrderRecord"));
    OrderRecord o;
    o.id = r.reqString(QStringLiteral("id"));
    o.tradeNo = r.reqString(QStringLiteral("trade_no"));
    o.orderType = r.reqString(QStringLiteral("order_type"));
    o.orderStatus = r.reqString(QStringLiteral("order_status"));
    o.totalFee = requiredOrderInt(r, QStringLiteral("total_fee"));
    o.feeType = r.optString(QStringLiteral("fee_type"), QStringLiteral("CNY"));
    o.payMethod = r.optString(QStringLiteral("pay_method"), QString());
    o.paymentAt = r.optString(QStringLiteral("payment_at"));
    o.createdAt = r.reqString(QStringLiteral("created_at"));
    // Items are read the same way as status rows: the first bad item fails the whole order with
    // that item's error.
    for (const QJsonObject &object : r.objArray(QStringLiteral("items"))) {
        JsonRead<OrderItemRecord> item = OrderItemRecord::fromJson(object);
        if (!item) {
            r.fail(item.error);
            break;
        }
        o.items.append(std::move(*item.value));
    }
    return orderRecordResult(r, std::move(o));
}

OrderedJson OrderRecord::toJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const OrderItemRecord &item : items)
        list.append(item.toJson());
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("trade_no"), tradeNo);
    json.insert(QStringLiteral("order_type"), orderType);
    json.insert(QStringLiteral("order_status"), orderStatus);
    json.insert(QStringLiteral("total_fee"), totalFee);
    json.insert(QStringLiteral("fee_type"), feeType);
    json.insert(QStringLiteral("pay_method"), payMethod);
    json.insert(QStringLiteral("payment_at"), paymentAt);
    json.insert(QStringLiteral("created_at"), createdAt);
    json.insert(QStringLiteral("items"), std::move(list));
    return json;
}

JsonRead<OrderListResponse> OrderListResponse::fromJson(const QJsonObject &json)
{
    return readCursorPage<OrderListResponse>(json, QStringLiteral("OrderListResponse"), &OrderRecord::fromJson,
                                             PagingBlock::required);
}
