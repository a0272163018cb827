/*
 * Reads one popup's JSON object into `PopupInfo` and writes it back under the same keys that the
 * reader uses. `PopupDialog` relies on this to pass a popup to QML as a map and read it back.
 */
#include "shared/popup/popup_info.h"

JsonRead<PopupInfo> PopupInfo::fromJson(const QJsonObject &json)
{
    // The reader gathers the state of all reads; it is checked once after every field has been
    // read.
    JsonReader r(json, QStringLiteral("PopupInfo"));
    PopupInfo p;
    // `name` and `image_url` are required; a missing one leaves the reader not ok.
    p.name = r.reqString(QStringLiteral("name"));
    p.imageUrl = r.reqString(QStringLiteral("image_url"));
    p.buttonText = r.optString(QStringLiteral("button_text"), QString());
    p.action = r.optString(QStringLiteral("action"), QString());
    // Absent fields take defaults: no delay, an interval of 24, and not forced.
    p.showDelaySeconds = r.optInt(QStringLiteral("show_delay_seconds"), 0);
    p.popupIntervalHours = r.optInt(QStringLiteral("popup_interval_hours"), 24);
    p.force = r.optBool(QStringLiteral("force"), false);
    // Read without a default, these stay empty when absent; callers use `value_or` to supply a
    // value.
    p.miniprogramTitle = r.optString(QStringLiteral("miniprogram_title"));
    p.miniprogramUserName = r.optString(QStringLiteral("miniprogram_user_name"));
    p.miniprogramPath = r.optString(QStringLiteral("miniprogram_path"));
    p.miniprogramWebPageUrl = r.optString(QStringLiteral("miniprogram_web_page_url"));
    // On any failed read, no partial popup is returned, only the reader's error.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(p), {}};
}

OrderedJson PopupInfo::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("image_url"), imageUrl);
    json.insert(QStringLiteral("button_text"), buttonText);
    json.insert(QStringLiteral("action"), action);
    json.insert(QStringLiteral("show_delay_seconds"), showDelaySeconds);
    json.insert(QStringLiteral("popup_interval_hours"), popupIntervalHours);
    json.insert(QStringLiteral("force"), force);
    json.insert(QStringLiteral("miniprogram_title"), miniprogramTitle);
    json.insert(QStringLiteral("miniprogram_user_name"), miniprogramUserName);
    json.insert(QStringLiteral("miniprogram_path"), miniprogramPath);
    json.insert(QStringLiteral("miniprogram_web_page_url"), miniprogramWebPageUrl);
    return json;
}
