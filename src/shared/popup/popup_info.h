#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One popup as the service describes it.
struct PopupInfo {
    QString name;     // identity; also the key of its showing stamp
    QString imageUrl;
    QString buttonText; // empty: no button, the picture runs the action
    QString action;
    qint64 showDelaySeconds = 0;
    qint64 popupIntervalHours = 24;
    bool force = false;
    std::optional<QString> miniprogramTitle;
    std::optional<QString> miniprogramUserName;
    std::optional<QString> miniprogramPath;
    std::optional<QString> miniprogramWebPageUrl;

    static JsonRead<PopupInfo> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const PopupInfo &, const PopupInfo &) = default;
};
