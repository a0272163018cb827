#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The service's answer to "is there a newer version?". The client takes it as the decision and
// never compares versions itself. `sha256` and `fileSize` describe the installer; older answers
// lack them, and without a digest nothing downloaded is ever started.
struct UpgradeInfo {
    bool hasUpdate = false;
    bool forceUpdate = false;
    QString latestVersion;
    QString downloadUrl;
    QString description;
    std::optional<QString> sha256;  // lower- or upper-case hex digest of the installer
    std::optional<qint64> fileSize; // bytes

    static JsonRead<UpgradeInfo> fromJson(const QJsonObject &json);
    // The optional installer keys are written only when present.
    OrderedJson toJson() const;
    friend bool operator==(const UpgradeInfo &, const UpgradeInfo &) = default;
};
