#pragma once

#include "shared/core/json_reader.h"

#include <QJsonObject>
#include <QString>

// Links the service configures for the client (GET /api/v1/config/settings). Every link may
// be empty: the readers fall back to their own defaults.
struct AppSetting {
    QString wechatCustomerServiceLink;
    QString dubbingPackagePromotionImage;
    QString appHelpLink;
    QString talliboxHelpLink;

    // A missing or null member reads as "".
    static JsonRead<AppSetting> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const AppSetting &, const AppSetting &) = default;
};
