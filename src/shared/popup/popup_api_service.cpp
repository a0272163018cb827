/*
 * Fetches the popups configured for one page and event, and reads the response body into an
 * ordered list. The first unreadable element fails the whole read.
 */
#include "shared/popup/popup_api_service.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"

namespace {
JsonRead<QList<PopupInfo>> readPopupList(const ApiResponse &response)
{
    // A body of only whitespace counts as no popups, not as an error.
    if (response.rawBody.trimmed().isEmpty())
        return {QList<PopupInfo>{}, {}};
    if (!response.body.isArray())
        return {std::nullopt, QStringLiteral("the popup list is not a JSON array")};
    QList<PopupInfo> popups;
    for (const QJsonValue &element : response.body.toArray()) {
        if (!element.isObject())
            return {std::nullopt, QStringLiteral("a popup is not a JSON object")};
        JsonRead<PopupInfo> popup = PopupInfo::fromJson(element.toObject());
        // A failed element ends the loop with its own error. The popups read before it are
        // dropped, not returned.
        if (!popup)
            return {std::nullopt, popup.error};
        popups.append(std::move(*popup.value));
    }
    return {std::move(popups), {}};
}
} // namespace

QCoro::Task<ApiResult<QList<PopupInfo>>> PopupApiService::getPopups(QString page, QString event)
{
    const QueryList query{{QStringLiteral("page"), page}, {QStringLiteral("event"), event}};
    co_return co_await tryApiCall<QList<PopupInfo>>(m_client.get(QLatin1String(popupsPath), query), &readPopupList);
}
