/*
 * Sends the account's binding requests to the bindings endpoint through the API client and turns
 * each reply into an ApiResult through tryApiCall. List and create parse the reply body as binding
 * models. Update and delete build the per-binding path with resourcePath first, fail without a
 * request when it gives none, and never read the body the server answers.
 */
#include "features/device/services/device_binding_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/resource_path.h"
#include "shared/core/try_api_call.h"

namespace {

// The error answered when resourcePath gives no path for an id; the id is quoted in the message.
ApiError unusableBindingId(const QString &id)
{
    return ApiError(ApiErrorType::invalidRequest, QStringLiteral("binding id '%1' is not a path segment").arg(id));
}

// Parser shared by update and delete: it never reads the response, so the body's content plays no
// part in their results.
JsonRead<Unit> ignoreBindingAnswer(const ApiResponse &)
{
    return {Unit{}, {}};
}

} // namespace

QCoro::Task<ApiResult<QList<DeviceBindingResponse>>> DeviceBindingApiService::listBindings()
{
    // The whole body goes to listFromJson; unlike createBinding there is no objectBody wrapper
    // here.
    co_return co_await tryApiCall<QList<DeviceBindingResponse>>(
        m_client.get(QLatin1String(bindingsPath)),
        [](const ApiResponse &response) { return DeviceBindingResponse::listFromJson(response.body); });
}

OrderedJson DeviceBindingApiService::createBody(const QString &deviceMac, const QString &deviceName,
                                                const QString &deviceUuid, const QString &firmwareVersion,
                                                qint64 pid, qint64 uid, qint64 vid)
{
    // Keys go in as device_mac, device_name, device_uuid, vid, pid, uid, firmware_version, remark;
    // vid, pid and uid are in a different order from the parameters (pid, uid, vid).
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("device_mac"), deviceMac);
    body.insert(QStringLiteral("device_name"), deviceName);
    body.insert(QStringLiteral("device_uuid"), deviceUuid);
    body.insert(QStringLiteral("vid"), vid);
    body.insert(QStringLiteral("pid"), pid);
    body.insert(QStringLiteral("uid"), uid);
    body.insert(QStringLiteral("firmware_version"), firmwareVersion);
    // updateBinding is the call that sets a remark later.
    body.insert(QStringLiteral("remark"), QString());
    return body;
}

QCoro::Task<ApiResult<DeviceBindingResponse>> DeviceBindingApiService::createBinding(
    QString deviceMac, QString deviceName, QString deviceUuid, QString firmwareVersion, qint64 pid, qint64 uid,
    qint64 vid)
{
    const OrderedJson body = createBody(deviceMac, deviceName, deviceUuid, firmwareVersion, pid, uid, vid);
    ApiRequest request = jsonApiRequest("POST", QLatin1String(bindingsPath), body);
    co_return co_await tryApiCall<DeviceBindingResponse>(m_client.send(std::move(request)),
                                                         objectBody(&DeviceBindingResponse::fromJson));
}

QCoro::Task<ApiResult<Unit>> DeviceBindingApiService::updateBinding(QString id, QString remark)
{
    // When resourcePath gives no path, no request is built and the call fails with invalidRequest
    // naming the id.
    const std::optional<QString> path = resourcePath(QLatin1String(bindingsPath), id);
    if (!path)
        co_return ApiErr<Unit>(unusableBindingId(id));
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("remark"), remark);
    ApiRequest request = jsonApiRequest("PUT", *path, body);
    // Only remark is sent, with PUT to the binding's own path.
    co_return co_await tryApiCall<Unit>(m_client.send(std::move(request)), &ignoreBindingAnswer);
}

QCoro::Task<ApiResult<Unit>> DeviceBindingApiService::deleteBinding(QString id)
{
    const std::optional<QString> path = resourcePath(QLatin1String(bindingsPath), id);
    if (!path)
        co_return ApiErr<Unit>(unusableBindingId(id));
    // Same id check as updateBinding; the DELETE carries no body.
    co_return co_await tryApiCall<Unit>(m_client.del(*path), &ignoreBindingAnswer);
}
