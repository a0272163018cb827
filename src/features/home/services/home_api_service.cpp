/*
 * Provides the home service, built over the shared API client, and fetches the banners with one
 * GET whose array body is read element by element with HomeBanner::fromJson.
 */
#include "features/home/services/home_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

const Provider<HomeApiService> homeApiServiceProvider{
    "homeApiServiceProvider",
    [](ProviderContainer &c) { return std::make_shared<HomeApiService>(c.read(apiClientProvider)); }};

QCoro::Task<ApiResult<QList<HomeBanner>>> HomeApiService::getBanners()
{
    co_return co_await tryApiCall<QList<HomeBanner>>(m_client.get(QLatin1String(bannersPath)),
                                                     arrayBody(&HomeBanner::fromJson));
}
