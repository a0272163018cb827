/*
 * Reads, writes and prints one home banner, and works out from its action string, or from its link
 * when the action is empty, what a tap opens and where.
 */
#include "features/home/models/home_banner.h"

namespace {
const QString kJumpUrlPrefix = QStringLiteral("jump_url@");
const QString kJumpPagePrefix = QStringLiteral("jump_page@");
} // namespace

JsonRead<HomeBanner> HomeBanner::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("HomeBanner"));
    HomeBanner banner;
    banner.imageUrl = r.reqString(QStringLiteral("image_url"));
    banner.linkUrl = r.optString(QStringLiteral("link_url"));
    banner.action = r.optString(QStringLiteral("action"));
    // Any error the reader collected fails the whole banner and is returned with it.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(banner), {}};
}

OrderedJson HomeBanner::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("image_url"), imageUrl);
    json.insert(QStringLiteral("link_url"), linkUrl);
    json.insert(QStringLiteral("action"), action);
    return json;
}

QString HomeBanner::toString() const
{
    return QStringLiteral("HomeBanner(imageUrl: %1, linkUrl: %2, action: %3)")
        .arg(imageUrl, linkUrl.value_or(QStringLiteral("null")), action.value_or(QStringLiteral("null")));
}

BannerActionType HomeBanner::actionType() const
{
    if (action && !action->isEmpty()) {
        if (action->startsWith(kJumpUrlPrefix))
            return BannerActionType::jumpUrl;
        if (action->startsWith(kJumpPagePrefix))
            return BannerActionType::jumpPage;
        // A non-empty action with an unknown prefix opens nothing, even when linkUrl is set.
        return BannerActionType::none;
    }
    return linkUrl && !linkUrl->isEmpty() ? BannerActionType::jumpUrl : BannerActionType::none;
}

std::optional<QString> HomeBanner::actionTarget() const
{
    // Without an action the link stands, possibly empty or absent; otherwise the target follows
    // the prefix, so "jump_page@x" gives "x".
    if (!action || action->isEmpty())
        return linkUrl;
    if (action->startsWith(kJumpUrlPrefix))
        return action->mid(kJumpUrlPrefix.size());
    if (action->startsWith(kJumpPagePrefix))
        return action->mid(kJumpPagePrefix.size());
    return std::nullopt;
}
