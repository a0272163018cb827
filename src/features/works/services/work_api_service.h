#pragma once

#include "features/works/models/work.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ApiClient;

// How far a batch delete went: the ids deleted, in order, and the failure that ended it.
struct WorksDeletion {
    QStringList deleted;
    std::optional<ApiError> error;

    bool succeeded() const { return !error.has_value(); }
};

// The one client of the works resource: completed works and drafts are both dubbing works,
// told apart by their status.
class WorkApiService {
public:
    static constexpr auto worksPath = "/api/v1/dubbing-works";
    static constexpr int pageSize = 20;

    explicit WorkApiService(ApiClient &client) : m_client(client) {}

    // Completed works, first page without a cursor.
    QCoro::Task<ApiResult<WorkListResponse>> getWorks(std::optional<QString> nextCursor = {});
    // Saved drafts; the editor's own "unsaved" drafts are never listed.
    QCoro::Task<ApiResult<WorkListResponse>> getDrafts(std::optional<QString> nextCursor = {});
    // The new draft's id.
    QCoro::Task<ApiResult<QString>> createDraft(DraftParam param, QString status);
    // Sends the param only; the status stays as it is.
    QCoro::Task<ApiResult<Unit>> updateDraft(QString draftId, DraftParam param);
    // One DELETE after the other; the first failure ends the walk and is the result (the ids
    // before it stay deleted). An empty list succeeds without a request.
    QCoro::Task<ApiResult<Unit>> deleteWorks(QList<QString> ids);
    // The same walk, telling which ids went before a failure.
    QCoro::Task<WorksDeletion> deleteWorksReporting(QList<QString> ids);

    // The path of one work. An id that cannot stand as one path segment ("", ".", "..", or one
    // holding "/") has none: such a request is never sent.
    static std::optional<QString> workPath(const QString &id);

private:
    QCoro::Task<ApiResult<WorkListResponse>> getWorkList(std::optional<QString> nextCursor, QString status);

    ApiClient &m_client;
};

extern const Provider<WorkApiService> workApiServiceProvider;
