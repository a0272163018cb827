/*
 * Calls the catalogue endpoints through the shared ApiClient. getCategories decodes an array body
 * into categories, and getTemplates builds a query, GETs the templates path and decodes an object
 * body into a TemplateListResponse. In both cases tryApiCall turns the reply into an ApiResult.
 */
#include "features/template/services/template_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

const Provider<TemplateApiService> templateApiServiceProvider{
    "templateApiServiceProvider",
    [](ProviderContainer &c) { return std::make_shared<TemplateApiService>(c.read(apiClientProvider)); }};

QCoro::Task<ApiResult<QList<TemplateCategory>>> TemplateApiService::getCategories()
{
    co_return co_await tryApiCall<QList<TemplateCategory>>(m_client.get(QLatin1String(categoriesPath)),
                                                           arrayBody(&TemplateCategory::fromJson));
}

QCoro::Task<ApiResult<TemplateListResponse>> TemplateApiService::getTemplates(std::optional<QString> categoryId,
                                                                              std::optional<QString> keyword,
                                                                              std::optional<QString> nextCursor)
{
    // page_size is always first. An unset or empty value leaves its parameter out, so category id
    // "a" with an empty cursor asks with page_size=20 and category_id=a only.
    QueryList query{{QStringLiteral("page_size"), QString::number(pageSize)}};
    if (categoryId && !categoryId->isEmpty())
        query.append({QStringLiteral("category_id"), *categoryId});
    if (keyword && !keyword->isEmpty())
        query.append({QStringLiteral("keyword"), *keyword});
    if (nextCursor && !nextCursor->isEmpty())
        query.append({QStringLiteral("next_cursor"), *nextCursor});
    co_return co_await tryApiCall<TemplateListResponse>(m_client.get(QLatin1String(templatesPath), query),
                                                        objectBody(&TemplateListResponse::fromJson));
}
