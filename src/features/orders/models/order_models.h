#pragma once

#include "shared/core/cursor_pagination.h"
#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Money is an integer number of fen everywhere; these are the texts that show it in yuan.
namespace money {
// Whole yuan when the amount divides by 100 (9800 → "98"), otherwise two decimals (990 → "9.90",
// -150 → "-1.50"). Integer arithmetic only.
QString formatYuan(qint64 fen);
// The price of one dubbing: "0" for no count, whole yuan when exact (10000/100 → "1"), otherwise
// the fen per dubbing rounded half up to a whole fen with two decimals (9800/50 → "1.96",
// 100/8 → "0.13").
QString formatUnitPrice(qint64 priceFen, qint64 count);
} // namespace money

// A purchasable dubbing package as the pricing endpoint offers it.
struct DubbingPackageConfig {
    QString id;
    QString iapProductId;
    QString name;
    qint64 price = 0; // fen
    qint64 iapPrice = 0;
    qint64 count = 0;
    qint64 charsPerUse = 0;
    qint64 validDuration = 0;
    QString validDurationUnit = QStringLiteral("month");
    bool isDefault = false;
    QString tag;

    QString priceYuan() const { return money::formatYuan(price); }
    QString unitPrice() const { return money::formatUnitPrice(price, count); }
    // "3个月", "1年", "7天"; an unknown unit is written as it comes ("2week").
    QString validDurationFormatted() const;

    static JsonRead<DubbingPackageConfig> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const DubbingPackageConfig &, const DubbingPackageConfig &) = default;
};

// The order body: one dubbing package, quantity 1.
struct CreateOrderItem {
    QString productType = QStringLiteral("dubbing_package");
    QString productId;
    int quantity = 1;
    OrderedJson toJson() const;
};

struct CreateOrderRequest {
    QString remark;
    QList<CreateOrderItem> items;
    OrderedJson toJson() const;
    static CreateOrderRequest forPackage(const QString &packageId);
};

struct CreateOrderResponse {
    QString id;
    QString tradeNo;
    QString orderStatus;
    qint64 totalFee = 0;

    static JsonRead<CreateOrderResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const CreateOrderResponse &, const CreateOrderResponse &) = default;
};

struct WechatPayRequest {
    QString orderId;
    QString tradeType = QStringLiteral("APP");
    QString openid;
    OrderedJson toJson() const;
};

// The parameters of a WeChat app payment, as the prepay endpoint gives them.
struct WechatPayParams {
    QString appid;
    QString partnerid;
    QString prepayId;
    QString packageValue = QStringLiteral("Sign=WXPay");
    QString noncestr;
    QString timestamp; // seconds since 1970 as decimal digits
    QString sign;
    QString tradeType;

    static JsonRead<WechatPayParams> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const WechatPayParams &, const WechatPayParams &) = default;
};

enum class OrderStatus { pending, paying, paid, completed, closed, unknown };
// Exact lower-case words only; anything else is unknown.
OrderStatus parseOrderStatus(const QString &text);

// One row of the status query.
struct OrderStatusResponse {
    QString id;
    QString tradeNo;
    QString orderStatus;

    static JsonRead<OrderStatusResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const OrderStatusResponse &, const OrderStatusResponse &) = default;
};

// The rows of a status answer {"data": [...]}, every one read (an absent list is empty).
struct OrderStatusList {
    QList<OrderStatusResponse> data;
    static JsonRead<OrderStatusList> fromJson(const QJsonObject &json);
};

struct OrderItemRecord {
    QString id;
    QString productType;
    QString productName;
    qint64 quantity = 1;
    qint64 unitPrice = 0;
    qint64 subtotal = 0;
    QString itemStatus;

    static JsonRead<OrderItemRecord> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const OrderItemRecord &, const OrderItemRecord &) = default;
};

// One paid or completed order (or a refund) of the user.
struct OrderRecord {
    QString id;
    QString tradeNo;
    QString orderType;
    QString orderStatus;
    qint64 totalFee = 0;
    QString feeType = QStringLiteral("CNY");
    QString payMethod;
    std::optional<QString> paymentAt;
    QString createdAt;
    QList<OrderItemRecord> items;

    bool isRefund() const { return orderType == QLatin1String("refund"); }
    QString productName() const;
    QString displayName() const;
    // "19.90元", "-19.90元" for a refund.
    QString amountText() const;
    // The resource of the payment method's icon, or of the refund icon.
    QString iconSource() const;
    // The payment time, else the creation time, as "yyyy-MM-dd HH:mm"; "" when unparsable.
    QString timeText() const;

    static JsonRead<OrderRecord> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const OrderRecord &, const OrderRecord &) = default;
};

// One page of order records; the paging block is required.
struct OrderListResponse {
    QList<OrderRecord> data;
    CursorPagination pagination;

    static JsonRead<OrderListResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const OrderListResponse &, const OrderListResponse &) = default;
};
