#pragma once

#include "features/works/providers/work_list_notifier.h"
#include "shared/core/provider_container.h"

// The user's completed works, shared by every page that shows them (the works tab, 配音作品,
// the works picker of the loudspeaker pages).
class WorksNotifier : public WorkListNotifier {
    Q_OBJECT
public:
    using WorkListNotifier::WorkListNotifier;

    QCoro::Task<> loadWorks() { return load(); }

protected:
    QCoro::Task<ApiResult<WorkListResponse>> fetchPage(WorkApiService &service, std::optional<QString> cursor) override;
};

extern const Provider<WorksNotifier> worksProvider;
