/*
 * Converts UpgradeInfo to and from JSON. fromJson reads every key as optional through a JsonReader
 * and fails only when the reader reports an error; toJson always writes the five fixed keys and
 * writes the installer digest and size only when they are set.
 */
#include "shared/upgrade/upgrade_info.h"

JsonRead<UpgradeInfo> UpgradeInfo::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("UpgradeInfo"));
    UpgradeInfo info;
    info.hasUpdate = r.optBool(QStringLiteral("has_update"), false);
    info.forceUpdate = r.optBool(QStringLiteral("force_update"), false);
    info.latestVersion = r.optString(QStringLiteral("latest_version"), QString());
    info.downloadUrl = r.optString(QStringLiteral("download_url"), QString());
    info.description = r.optString(QStringLiteral("description"), QString());
    // No default: an absent digest stays nullopt rather than becoming an empty string, and the
    // same holds for the size below.
    info.sha256 = r.optString(QStringLiteral("sha256"));
    info.fileSize = r.optInt(QStringLiteral("file_size"));
    // A key of the wrong type makes the reader fail, and the whole answer is rejected with its
    // error.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(info), {}};
}

OrderedJson UpgradeInfo::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json.insert(QStringLiteral("has_update"), hasUpdate);
    json.insert(QStringLiteral("force_update"), forceUpdate);
    json.insert(QStringLiteral("latest_version"), latestVersion);
    json.insert(QStringLiteral("download_url"), downloadUrl);
    json.insert(QStringLiteral("description"), description);
    if (sha256)
        json.insert(QStringLiteral("sha256"), *sha256);
    if (fileSize)
        json.insert(QStringLiteral("file_size"), *fileSize);
    return json;
}
