/*
 * Sends attribution events as JSON bodies in POST requests to the track-event path. Each public
 * method builds its body and hands it to postEvent. postEvent turns any successful response into
 * Unit without reading it and leaves failures to tryApiCall.
 */
#include "shared/services/ads_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/json_writer.h"
#include "shared/core/try_api_call.h"

namespace {
QCoro::Task<ApiResult<Unit>> postEvent(ApiClient &client, OrderedJson body)
{
    ApiRequest request;
    request.method = "POST";
    request.path = QLatin1String(AdsApiService::trackEventPath);
    request.body = body.toJson();
    // The reader ignores the response, so every accepted request yields the same empty result.
    co_return co_await tryApiCall<Unit>(client.send(std::move(request)),
                                        [](const ApiResponse &) { return JsonRead<Unit>{Unit{}, {}}; });
}
} // namespace

QCoro::Task<ApiResult<Unit>> AdsApiService::trackRegister()
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("event_type"), "register");
    co_return co_await postEvent(m_client, std::move(body));
}

QCoro::Task<ApiResult<Unit>> AdsApiService::trackPurchase(qint64 amount)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("event_type"), "purchase");
    // The body becomes {"event_type":"purchase","amount":<amount>}, with amount written as an
    // integer.
    body.insert(QStringLiteral("amount"), amount);
    co_return co_await postEvent(m_client, std::move(body));
}
