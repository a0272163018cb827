#pragma once

#include "shared/core/api_error.h"
#include "shared/upgrade/upgrade_info.h"

#include <QCoro/QCoroTask>

class ApiClient;

// GET /api/v1/config/upgrade: the service's decision about a newer version.
class UpgradeApiService {
public:
    explicit UpgradeApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<UpgradeInfo>> getUpgradeInfo();

    static constexpr const char *upgradePath = "/api/v1/config/upgrade";

private:
    ApiClient &m_client;
};
