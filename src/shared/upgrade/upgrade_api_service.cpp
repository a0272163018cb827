/*
 * Fetches the upgrade decision by a GET on upgradePath, parsing the body into one UpgradeInfo
 * through tryApiCall.
 */
#include "shared/upgrade/upgrade_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"

QCoro::Task<ApiResult<UpgradeInfo>> UpgradeApiService::getUpgradeInfo()
{
    co_return co_await tryApiCall<UpgradeInfo>(m_client.get(QLatin1String(upgradePath)),
                                               objectBody(&UpgradeInfo::fromJson));
}
