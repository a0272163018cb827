/*
 * Registers the drafts provider and gives the shared list notifier the drafts endpoint as its page
 * fetch.
 */
#include "features/works/providers/drafts_notifier.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/works/services/work_api_service.h"

const Provider<DraftsNotifier> draftsProvider{"draftsProvider", [](ProviderContainer &c) {
    ProviderContainer *container = &c;
    // The service is read from the container each time a fetch runs. Auth is passed so that a
    // sign-out clears the drafts.
    return std::make_shared<DraftsNotifier>(
        [container]() -> WorkApiService & { return container->read(workApiServiceProvider); }, &c.read(authProvider));
}};

QCoro::Task<ApiResult<WorkListResponse>> DraftsNotifier::fetchPage(WorkApiService &service,
                                                                   std::optional<QString> cursor)
{
    return service.getDrafts(std::move(cursor));
}
