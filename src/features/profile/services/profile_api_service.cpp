/*
 * Wraps each account endpoint as a coroutine that sends one request through the shared ApiClient
 * and passes the response to tryApiCall with a body reader, so every method yields an ApiResult
 * holding either the decoded value or the error. Reads use the client's get with an optional query
 * list, while feedback builds a full ApiRequest for send.
 */
#include "features/profile/services/profile_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/json_writer.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

// The service keeps a reference to the client read from the container, so that client has to
// outlive the service.
const Provider<ProfileApiService> profileApiServiceProvider{"profileApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<ProfileApiService>(c.read(apiClientProvider));
}};

namespace {
// A missing or non-list member fails with its own message before the reader walks it. The first
// identity that fails to decode ends the read with that identity's error, and any failure the
// reader itself recorded is returned after the loop.
JsonRead<QList<Identity>> readIdentities(const QJsonObject &json)
{
    if (!json.value(QLatin1String("identities")).isArray())
        return {std::nullopt, QStringLiteral("'identities' is missing or not a list")};
    JsonReader r(json, QStringLiteral("identities"));
    QList<Identity> out;
    for (const QJsonObject &object : r.objArray(QStringLiteral("identities"))) {
        JsonRead<Identity> identity = Identity::fromJson(object);
        if (!identity)
            return {std::nullopt, identity.error};
        out.append(std::move(*identity.value));
    }
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(out), {}};
}
} // namespace

QCoro::Task<ApiResult<UserProfile>> ProfileApiService::getProfile()
{
    co_return co_await tryApiCall<UserProfile>(m_client.get(QLatin1String(profilePath)),
                                               objectBody(&UserProfile::fromJson));
}

QCoro::Task<ApiResult<QList<Identity>>> ProfileApiService::getIdentities(QStringList providers)
{
    QueryList query;
    for (const QString &provider : providers)
        query.append({QStringLiteral("provider"), provider});
    co_return co_await tryApiCall<QList<Identity>>(m_client.get(QLatin1String(identitiesPath), query),
                                                   objectBody(&readIdentities));
}

QCoro::Task<ApiResult<Unit>> ProfileApiService::submitFeedback(QString content, std::optional<CancelToken> cancel)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("content"), content);
    // The service files desktop feedback under this platform value.
    body.insert(QStringLiteral("platform"), "android");
    ApiRequest request;
    request.method = "POST";
    request.path = QLatin1String(feedbackPath);
    request.body = body.toJson();
    request.cancelToken = std::move(cancel);
    // The response body is never read: any response that tryApiCall lets through counts as success
    // with an empty Unit.
    co_return co_await tryApiCall<Unit>(m_client.send(std::move(request)),
                                        [](const ApiResponse &) { return JsonRead<Unit>{Unit{}, {}}; });
}

QCoro::Task<ApiResult<UserDubbingPackageListResponse>> ProfileApiService::getUserDubbingPackages(
    std::optional<QString> nextCursor)
{
    co_return co_await tryApiCall<UserDubbingPackageListResponse>(
        m_client.get(QLatin1String(packagesPath), pageQuery(nextCursor, pageSize)),
        objectBody(&UserDubbingPackageListResponse::fromJson));
}

QCoro::Task<ApiResult<DubbingConsumptionListResponse>> ProfileApiService::getConsumptions(
    QString userPackageId, std::optional<QString> nextCursor)
{
    // This query is built here rather than with pageQuery. page_size and user_package_id are
    // always sent, and next_cursor only for a cursor that is present and non-empty, so an empty
    // cursor asks for the first page just as no cursor does.
    QueryList query{{QStringLiteral("page_size"), QString::number(pageSize)},
                    {QStringLiteral("user_package_id"), userPackageId}};
    if (nextCursor && !nextCursor->isEmpty())
        query.append({QStringLiteral("next_cursor"), *nextCursor});
    co_return co_await tryApiCall<DubbingConsumptionListResponse>(m_client.get(QLatin1String(consumptionsPath), query),
                                                                  objectBody(&DubbingConsumptionListResponse::fromJson));
}
