#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One loudspeaker bound to the account, as the service keeps it.
struct DeviceBindingResponse {
    QString id;
    QString deviceMac;  // as the scan reported it
    QString deviceName;
    QString deviceUuid; // hexadecimal digits without blanks
    qint64 vid = 0;
    qint64 pid = 0;
    QString remark;
    QString createdAt;  // the service's text, never parsed

    // Text members take only strings, vid/pid any number (integer part); missing or null members
    // read as empty/0; a member of another kind fails the whole read.
    static JsonRead<DeviceBindingResponse> fromJson(const QJsonObject &json);
    // Every list element must be an object that reads.
    static JsonRead<QList<DeviceBindingResponse>> listFromJson(const QJsonValue &json);
    OrderedJson toJson() const;

    // The remark when it is not empty (blanks count), else the device name.
    QString displayName() const { return remark.isEmpty() ? deviceName : remark; }

    friend bool operator==(const DeviceBindingResponse &, const DeviceBindingResponse &) = default;
};
