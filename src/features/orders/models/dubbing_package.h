#pragma once

#include "shared/core/cursor_pagination.h"
#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One dubbing package held by the user (bought or given).
struct UserDubbingPackage {
    QString id;
    qint64 price = 0; // fen
    qint64 totalCount = 0;
    qint64 remainCount = 0;
    std::optional<QString> startAt;  // ISO 8601
    std::optional<QString> expireAt; // ISO 8601
    QString status = QStringLiteral("active");

    // "赠送配音包100条" for a gift (price below 1 fen), else "购买配音包100条".
    QString displayName() const;
    // "" without an expiry, the raw text when it cannot be parsed.
    QString expireAtFormatted() const;

    static JsonRead<UserDubbingPackage> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const UserDubbingPackage &, const UserDubbingPackage &) = default;
};

// One page of the user's packages.
struct UserDubbingPackageListResponse {
    QList<UserDubbingPackage> data;
    CursorPagination pagination;

    // A missing "data" is an empty page; a missing "pagination" means no further page.
    static JsonRead<UserDubbingPackageListResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const UserDubbingPackageListResponse &, const UserDubbingPackageListResponse &) = default;
};

// One deduction from a package.
struct DubbingConsumption {
    QString id;
    QString workId;
    QString sourceType;
    std::optional<QString> packageId;
    qint64 textLength = 0;
    qint64 deductedCount = 0;
    QString createdAt; // ISO 8601

    // Local "yyyy-MM-dd HH:mm", the raw text when it cannot be parsed.
    QString createdAtFormatted() const;

    static JsonRead<DubbingConsumption> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const DubbingConsumption &, const DubbingConsumption &) = default;
};

// One page of the consumption records of a package.
struct DubbingConsumptionListResponse {
    QList<DubbingConsumption> data;
    CursorPagination pagination;

    static JsonRead<DubbingConsumptionListResponse> fromJson(const QJsonObject &json);
    friend bool operator==(const DubbingConsumptionListResponse &, const DubbingConsumptionListResponse &) = default;
};
