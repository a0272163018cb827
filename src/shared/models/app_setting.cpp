/*
 * Reads and writes the service's settings object, field by field, under the same four keys in both
 * directions.
 */
#include "shared/models/app_setting.h"

JsonRead<AppSetting> AppSetting::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("settings"));
    AppSetting s;
    s.wechatCustomerServiceLink = r.optString(QStringLiteral("wechat_customer_service_link"), {});
    s.dubbingPackagePromotionImage = r.optString(QStringLiteral("dubbing_package_promotion_image"), {});
    s.appHelpLink = r.optString(QStringLiteral("app_help_link"), {});
    s.talliboxHelpLink = r.optString(QStringLiteral("tallibox_help_link"), {});
    // Any error the reader reports discards the whole object, so callers never get partly filled
    // settings.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {s, {}};
}

QJsonObject AppSetting::toJson() const
{
    // The keys match those in fromJson, so a written object reads back equal.
    return {{QStringLiteral("wechat_customer_service_link"), wechatCustomerServiceLink},
            {QStringLiteral("dubbing_package_promotion_image"), dubbingPackagePromotionImage},
            {QStringLiteral("app_help_link"), appHelpLink},
            {QStringLiteral("tallibox_help_link"), talliboxHelpLink}};
}
