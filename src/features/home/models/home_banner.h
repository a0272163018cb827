#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QString>

#include <optional>

enum class BannerActionType { none, jumpUrl, jumpPage };

// One picture of the home page's carousel and what a tap on it does.
struct HomeBanner {
    QString imageUrl;
    std::optional<QString> linkUrl; // used when `action` is empty
    std::optional<QString> action;  // "jump_url@<link>" or "jump_page@<location>"

    static JsonRead<HomeBanner> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;

    BannerActionType actionType() const;
    // The link or location the action names; none when there is nothing to open.
    std::optional<QString> actionTarget() const;

    friend bool operator==(const HomeBanner &, const HomeBanner &) = default;
};
