/*
 * Reads and writes one account binding as the service's JSON. `fromJson` reads every member
 * through a JsonReader with empty or zero defaults and checks the reader once at the end.
 * `listFromJson` applies it to each array element and stops at the first element that is not an
 * object or does not read. `toJson` writes the same keys back in a fixed order.
 */
#include "features/device/models/device_binding_response.h"

#include <QJsonArray>

JsonRead<DeviceBindingResponse> DeviceBindingResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("DeviceBindingResponse"));
    DeviceBindingResponse b;
    b.id = r.optString(QStringLiteral("id"), {});
    b.deviceMac = r.optString(QStringLiteral("device_mac"), {});
    b.deviceName = r.optString(QStringLiteral("device_name"), {});
    b.deviceUuid = r.optString(QStringLiteral("device_uuid"), {});
    b.vid = r.optInt(QStringLiteral("vid"), 0);
    b.pid = r.optInt(QStringLiteral("pid"), 0);
    b.remark = r.optString(QStringLiteral("remark"), {});
    b.createdAt = r.optString(QStringLiteral("created_at"), {});
    // The reader is checked only after all members are read, so one bad member drops the whole
    // binding and the reader's error is returned in its place.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {b, {}};
}

JsonRead<QList<DeviceBindingResponse>> DeviceBindingResponse::listFromJson(const QJsonValue &json)
{
    // Anything but an array fails here, an object or null included. An empty array gives an empty
    // list with no error.
    if (!json.isArray())
        return {std::nullopt, QStringLiteral("the answer is not a JSON array")};
    QList<DeviceBindingResponse> list;
    const QJsonArray array = json.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The index in the message is zero-based, so a third element that is a string reports
        // "binding 2".
        if (!array.at(i).isObject())
            return {std::nullopt, QStringLiteral("binding %1 is not a JSON object").arg(i)};
        JsonRead<DeviceBindingResponse> one = fromJson(array.at(i).toObject());
        // One unreadable element fails the whole list and its error is passed on unchanged; no
        // partial list is returned.
        if (!one)
            return {std::nullopt, one.error};
        list.append(*one.value);
    }
    return {list, {}};
}

OrderedJson DeviceBindingResponse::toJson() const
{
    // The key names match the ones fromJson reads, so this output can be fed back to it.
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("device_mac"), deviceMac);
    json.insert(QStringLiteral("device_name"), deviceName);
    json.insert(QStringLiteral("device_uuid"), deviceUuid);
    json.insert(QStringLiteral("vid"), vid);
    json.insert(QStringLiteral("pid"), pid);
    json.insert(QStringLiteral("remark"), remark);
    json.insert(QStringLiteral("created_at"), createdAt);
    return json;
}
