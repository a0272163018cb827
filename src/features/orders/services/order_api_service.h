#pragma once

#include "features/orders/models/order_models.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class ApiClient;

// The pricing, order and WeChat Pay endpoints. Every call gives an ApiResult; none throws.
class OrderApiService {
public:
    static constexpr auto pricingPath = "/api/v1/config/pricing/packages";
    static constexpr auto ordersPath = "/api/v1/orders";
    static constexpr auto prepayPath = "/api/v1/payments/wechat/prepay";
    static constexpr int pageSize = 20;

    explicit OrderApiService(ApiClient &client) : m_client(client) {}

    // A null body is an empty offer.
    QCoro::Task<ApiResult<QList<DubbingPackageConfig>>> getDubbingPackagePricing();
    QCoro::Task<ApiResult<CreateOrderResponse>> createOrder(CreateOrderRequest request);
    QCoro::Task<ApiResult<WechatPayParams>> createWechatPayment(WechatPayRequest request);
    // Every row of the answer to ?trade_no=; the caller picks the row of its order. No row at
    // all fails with "订单不存在".
    QCoro::Task<ApiResult<QList<OrderStatusResponse>>> getOrderStatus(QString tradeNo);
    // The paid and completed orders, one page.
    QCoro::Task<ApiResult<OrderListResponse>> getOrderRecords(std::optional<QString> nextCursor = {});

private:
    ApiClient &m_client;
};

extern const Provider<OrderApiService> orderApiServiceProvider;
