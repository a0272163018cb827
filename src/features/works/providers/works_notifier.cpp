/*
 * Supplies the completed-works list: the provider builds a WorksNotifier that reads the works
 * service from the container on each call, and each page fetch asks that service for completed
 * works.
 */
#include "features/works/providers/works_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/works/services/work_api_service.h"

const Provider<WorksNotifier> worksProvider{"worksProvider", [](ProviderContainer &c) {
    ProviderContainer *container = &c;
    return std::make_shared<WorksNotifier>(
        [container]() -> WorkApiService & { return container->read(workApiServiceProvider); }, &c.read(authProvider));
}};

QCoro::Task<ApiResult<WorkListResponse>> WorksNotifier::fetchPage(WorkApiService &service,
                                                                  std::optional<QString> cursor)
{
    // The cursor passes through unchanged; no cursor asks for the first page.
    return service.getWorks(std::move(cursor));
}
