/*
 * Talks to the works resource through the shared ApiClient: list pages filtered by status,
 * creating and updating drafts, and deleting works one id at a time. Each call goes through
 * tryApiCall with a reader of the response body. Any id is first turned into a path by workPath,
 * and an id with no path fails with invalidRequest before any request is sent.
 */
#include "features/works/services/work_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/resource_path.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

const Provider<WorkApiService> workApiServiceProvider{"workApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<WorkApiService>(c.read(apiClientProvider));
}};

namespace {
ApiError unusableWorkId(const QString &id)
{
    // The message carries the refused id as given.
    return ApiError(ApiErrorType::invalidRequest, QStringLiteral("work id '%1' is not a path segment").arg(id));
}
} // namespace

std::optional<QString> WorkApiService::workPath(const QString &id)
{
    return resourcePath(QLatin1String(worksPath), id);
}

QCoro::Task<ApiResult<WorkListResponse>> WorkApiService::getWorks(std::optional<QString> nextCursor)
{
    return getWorkList(std::move(nextCursor), QLatin1String(WorkStatus::completed));
}

QCoro::Task<ApiResult<WorkListResponse>> WorkApiService::getDrafts(std::optional<QString> nextCursor)
{
    return getWorkList(std::move(nextCursor), QLatin1String(WorkStatus::draft));
}

QCoro::Task<ApiResult<WorkListResponse>> WorkApiService::getWorkList(std::optional<QString> nextCursor, QString status)
{
    // The status filter comes first, then the paging parameters that pageQuery builds from the
    // cursor and pageSize.
    QueryList query{{QStringLiteral("status"), status}};
    query.append(pageQuery(nextCursor, pageSize));
    co_return co_await tryApiCall<WorkListResponse>(m_client.get(QLatin1String(worksPath), query),
                                                    objectBody(&WorkListResponse::fromJson));
}

QCoro::Task<ApiResult<QString>> WorkApiService::createDraft(DraftParam param, QString status)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("status"), status);
    body.insert(QStringLiteral("param"), param.toJson());
    co_return co_await tryApiCall<QString>(
        m_client.send(jsonApiRequest("POST", QLatin1String(worksPath), body)), [](const ApiResponse &response) {
            const QJsonValue id = response.body.toObject().value(QLatin1String("id"));
            // A missing or non-text id makes the read fail with this message, so a caller never
            // gets an empty id that looks like a success.
            if (!id.isString())
                return JsonRead<QString>{std::nullopt, QStringLiteral("the answer has no text 'id'")};
            return JsonRead<QString>{id.toString(), {}};
        });
}

QCoro::Task<ApiResult<Unit>> WorkApiService::updateDraft(QString draftId, DraftParam param)
{
    const std::optional<QString> path = workPath(draftId);
    // Checked before the request, so an unusable id never reaches the network.
    if (!path)
        co_return ApiErr<Unit>(unusableWorkId(draftId));
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("param"), param.toJson());
    // The answer's body is ignored: any successful answer counts as done.
    co_return co_await tryApiCall<Unit>(m_client.send(jsonApiRequest("PUT", *path, body)),
                                        [](const ApiResponse &) { return JsonRead<Unit>{Unit{}, {}}; });
}

QCoro::Task<ApiResult<Unit>> WorkApiService::deleteWorks(QList<QString> ids)
{
    // Built on the reporting walk, keeping only its error; which ids went before the failure is
    // dropped here.
    const WorksDeletion deletion = co_await deleteWorksReporting(std::move(ids));
    if (deletion.error)
        co_return ApiErr<Unit>(*deletion.error);
    co_return ApiOk(Unit{});
}

QCoro::Task<WorksDeletion> WorkApiService::deleteWorksReporting(QList<QString> ids)
{
    WorksDeletion deletion;
    for (const QString &id : ids) {
        const std::optional<QString> path = workPath(id);
        if (!path) {
            // An unusable id stops the walk here: the ids before it stay deleted and listed, and
            // this id and those after it are never tried.
            deletion.error = unusableWorkId(id);
            co_return deletion;
        }
        const ApiResult<Unit> result = co_await tryApiCall<Unit>(
            m_client.del(*path), [](const ApiResponse &) { return JsonRead<Unit>{Unit{}, {}}; });
        // Already gone (another device deleted it): deleted all the same, or it would stay
        // selected and fail every retry.
        if (result.isErr() && result.error().type() != ApiErrorType::notFound) {
            // The failing id is left out of deleted. For example, ids a, b, c where b fails with a
            // server error give deleted = [a] and that error, and c is never sent.
            deletion.error = result.error();
            co_return deletion;
        }
        // Reached both on success and on notFound.
        deletion.deleted.append(id);
    }
    co_return deletion;
}
