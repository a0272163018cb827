#pragma once

#include "features/device/models/device_binding_response.h"
#include "shared/core/api_error.h"
#include "shared/core/result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class ApiClient;

// The client of the account's loudspeaker bindings. Holds no state; every call answers an
// ApiResult and never throws.
class DeviceBindingApiService {
public:
    static constexpr auto bindingsPath = "/api/v1/device-bindings";

    explicit DeviceBindingApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<QList<DeviceBindingResponse>>> listBindings();
    // The body lists its keys in a fixed order and always carries "remark": "".
    QCoro::Task<ApiResult<DeviceBindingResponse>> createBinding(QString deviceMac, QString deviceName,
                                                                QString deviceUuid, QString firmwareVersion,
                                                                qint64 pid, qint64 uid, qint64 vid);
    // An id that is not one path segment sends nothing and fails.
    QCoro::Task<ApiResult<Unit>> updateBinding(QString id, QString remark);
    QCoro::Task<ApiResult<Unit>> deleteBinding(QString id);

    static OrderedJson createBody(const QString &deviceMac, const QString &deviceName, const QString &deviceUuid,
                                  const QString &firmwareVersion, qint64 pid, qint64 uid, qint64 vid);

private:
    ApiClient &m_client;
};
