/*
 * A WorkListNotifier whose pages come from the drafts endpoint. loadDrafts simply runs the base
 * load.
 */
#pragma once

#include "features/works/providers/work_list_notifier.h"
#include "shared/core/provider_container.h"

// The user's saved drafts (草稿箱).
class DraftsNotifier : public WorkListNotifier {
    Q_OBJECT
public:
    using WorkListNotifier::WorkListNotifier;

    QCoro::Task<> loadDrafts() { return load(); }

protected:
    QCoro::Task<ApiResult<WorkListResponse>> fetchPage(WorkApiService &service, std::optional<QString> cursor) override;
};

extern const Provider<DraftsNotifier> draftsProvider;
