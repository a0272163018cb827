/*
 * Wraps the pricing, order, prepay and order-status endpoints of the API client. Each call builds
 * a GET or POST request and passes it with a body reader to tryApiCall, which turns the answer
 * into an ApiResult. The readers check the JSON shape first and fail as a whole on the first bad
 * element, so a caller never gets a partial list. The order-status call adds one rule of its own
 * on top of the reader: an empty answer is an error.
 */
#include "features/orders/services/order_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

#include <QJsonArray>

// The service keeps a reference to the container's API client, so the client must outlive it.
const Provider<OrderApiService> orderApiServiceProvider{"orderApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<OrderApiService>(c.read(apiClientProvider));
}};

namespace {
// Reads the pricing body. A null body is not an error but an empty offer, because some pricing
// answers come with no body at all.
JsonRead<QList<DubbingPackageConfig>> readPricingBody(const ApiResponse &response)
{
    if (response.body.isNull())
        return {QList<DubbingPackageConfig>{}, {}};
    // Any other non-list body fails the whole read.
    if (!response.body.isArray())
        return {std::nullopt, QStringLiteral("the pricing answer is not a list")};
    QList<DubbingPackageConfig> out;
    for (const QJsonValue &element : response.body.toArray()) {
        // One bad element fails the whole list. For example, [{…}, 3] gives no packages, not one.
        if (!element.isObject())
            return {std::nullopt, QStringLiteral("a package is not an object")};
        JsonRead<DubbingPackageConfig> package = DubbingPackageConfig::fromJson(element.toObject());
        // The error text of the first package that fails to parse becomes the error of the whole
        // read.
        if (!package)
            return {std::nullopt, package.error};
        out.append(std::move(*package.value));
    }
    return {std::move(out), {}};
}

// This is a plain function that returns the client's task, not a coroutine. `body` is serialized
// before it returns, so the caller's OrderedJson only has to live until the call.
QCoro::Task<ApiResult<ApiResponse>> postOrderJson(ApiClient &client, const char *path, const OrderedJson &body)
{
    ApiRequest request;
    request.method = "POST";
    request.path = QLatin1String(path);
    request.body = body.toJson();
    return client.send(std::move(request));
}
} // namespace

QCoro::Task<ApiResult<QList<DubbingPackageConfig>>> OrderApiService::getDubbingPackagePricing()
{
    co_return co_await tryApiCall<QList<DubbingPackageConfig>>(m_client.get(QLatin1String(pricingPath)),
                                                               &readPricingBody);
}

QCoro::Task<ApiResult<CreateOrderResponse>> OrderApiService::createOrder(CreateOrderRequest request)
{
    const OrderedJson body = request.toJson();
    co_return co_await tryApiCall<CreateOrderResponse>(postOrderJson(m_client, ordersPath, body),
                                                       objectBody(&CreateOrderResponse::fromJson));
}

QCoro::Task<ApiResult<WechatPayParams>> OrderApiService::createWechatPayment(WechatPayRequest request)
{
    const OrderedJson body = request.toJson();
    co_return co_await tryApiCall<WechatPayParams>(postOrderJson(m_client, prepayPath, body),
                                                   objectBody(&WechatPayParams::fromJson));
}

QCoro::Task<ApiResult<QList<OrderStatusResponse>>> OrderApiService::getOrderStatus(QString tradeNo)
{
    // The trade number is sent as the trade_no query parameter. The reader then unwraps the
    // object's data list.
    const QueryList query{{QStringLiteral("trade_no"), tradeNo}};
    ApiResult<OrderStatusList> rows = co_await tryApiCall<OrderStatusList>(
        m_client.get(QLatin1String(ordersPath), query), objectBody(&OrderStatusList::fromJson));
    if (rows.isErr())
        co_return ApiErr<QList<OrderStatusResponse>>(rows.error());
    // An answer with no rows is turned into an internalServer error carrying the not-found text.
    // Callers therefore see "no such order" as an error, never as an empty success.
    if (rows.value().data.isEmpty())
        co_return ApiErr<QList<OrderStatusResponse>>(ApiError(ApiErrorType::internalServer, QStringLiteral("订单不存在")));
    co_return ApiOk<QList<OrderStatusResponse>>(rows.value().data);
}

QCoro::Task<ApiResult<OrderListResponse>> OrderApiService::getOrderRecords(std::optional<QString> nextCursor)
{
    // The status key is repeated, so one page holds both paid and completed orders.
    QueryList query{{QStringLiteral("status"), QStringLiteral("paid")},
                    {QStringLiteral("status"), QStringLiteral("completed")},
                    {QStringLiteral("page_size"), QString::number(pageSize)}};
    // An empty cursor is treated like no cursor, so it asks for the first page again.
    if (nextCursor && !nextCursor->isEmpty())
        query.append({QStringLiteral("next_cursor"), *nextCursor});
    co_return co_await tryApiCall<OrderListResponse>(m_client.get(QLatin1String(ordersPath), query),
                                                     objectBody(&OrderListResponse::fromJson));
}
