#pragma once

#include "features/template/models/template_catalogue.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>

class ApiClient;

// The template catalogue of the service.
class TemplateApiService {
public:
    static constexpr auto templatesPath = "/api/v1/templates";
    static constexpr auto categoriesPath = "/api/v1/templates/categories";
    static constexpr int pageSize = 20;

    explicit TemplateApiService(ApiClient &client) : m_client(client) {}

    // In the service's order; a null answer is an empty list.
    QCoro::Task<ApiResult<QList<TemplateCategory>>> getCategories();
    // page_size, then category_id, keyword and next_cursor, each only when present and non-empty.
    QCoro::Task<ApiResult<TemplateListResponse>> getTemplates(std::optional<QString> categoryId = {},
                                                              std::optional<QString> keyword = {},
                                                              std::optional<QString> nextCursor = {});

private:
    ApiClient &m_client;
};

extern const Provider<TemplateApiService> templateApiServiceProvider;
