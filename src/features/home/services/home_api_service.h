#pragma once

#include "features/home/models/home_banner.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>

class ApiClient;

// The home page's own call: the carousel's banners.
class HomeApiService {
public:
    static constexpr auto bannersPath = "/api/v1/config/banners";

    explicit HomeApiService(ApiClient &client) : m_client(client) {}

    // In the service's order; a null answer is an empty list; one unreadable banner fails all.
    QCoro::Task<ApiResult<QList<HomeBanner>>> getBanners();

private:
    ApiClient &m_client;
};

extern const Provider<HomeApiService> homeApiServiceProvider;
