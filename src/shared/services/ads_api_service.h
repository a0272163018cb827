#pragma once

#include "shared/core/api_error.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The service's own track of the attribution events (POST /api/v1/ads/track-event). The answer
// is not read.
class AdsApiService {
public:
    static constexpr auto trackEventPath = "/api/v1/ads/track-event";

    explicit AdsApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<Unit>> trackRegister();
    // `amount` in fen.
    QCoro::Task<ApiResult<Unit>> trackPurchase(qint64 amount);

private:
    ApiClient &m_client;
};
