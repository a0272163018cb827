#pragma once

#include "shared/core/api_error.h"
#include "shared/popup/popup_info.h"

#include <QCoro/QCoroTask>
#include <QList>

class ApiClient;

// GET /api/v1/config/popups: the popups of one page event, in order. An empty body is no popup;
// a body that is not an array, or one unreadable element, fails the whole list.
class PopupApiService {
public:
    explicit PopupApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<QList<PopupInfo>>> getPopups(QString page, QString event);

    static constexpr const char *popupsPath = "/api/v1/config/popups";

private:
    ApiClient &m_client;
};
