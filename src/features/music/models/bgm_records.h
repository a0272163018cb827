#pragma once

#include "shared/core/cursor_pagination.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A category of the featured music catalogue.
struct BgmCategory {
    QString id;
    QString categoryName; // JSON "name"

    static JsonRead<BgmCategory> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const BgmCategory &, const BgmCategory &) = default;
};

// A track of the featured catalogue.
struct FeaturedBgm {
    QString id;
    QString name;
    QString audioUrl;
    std::optional<QString> categoryId;

    static JsonRead<FeaturedBgm> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const FeaturedBgm &, const FeaturedBgm &) = default;
};

// A track the signed-in user uploaded.
struct UserBgm {
    QString id;
    QString name;
    QString audioUrl;

    static JsonRead<UserBgm> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const UserBgm &, const UserBgm &) = default;
};

struct FeaturedBgmListResponse {
    QList<FeaturedBgm> data;
    CursorPagination pagination; // required

    static JsonRead<FeaturedBgmListResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const FeaturedBgmListResponse &, const FeaturedBgmListResponse &) = default;
};

struct UserBgmListResponse {
    QList<UserBgm> data;
    CursorPagination pagination; // required

    static JsonRead<UserBgmListResponse> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const UserBgmListResponse &, const UserBgmListResponse &) = default;
};

// The signed upload ticket. `formFields` keep the order the service wrote them in, which the
// storage host may check; QJsonObject would sort them, so they are read from the raw answer.
struct UploadSignResponse {
    QString host;
    QString key;
    QString cdnUrl;
    qint64 expireAt = 0;
    QList<std::pair<QString, QString>> formFields;

    // `raw` is the answer's text, for the order of form_fields.
    static JsonRead<UploadSignResponse> fromJson(const QJsonObject &json, const QByteArray &raw);
    OrderedJson toJson() const;
    QString toString() const;
    friend bool operator==(const UploadSignResponse &, const UploadSignResponse &) = default;
};

// The member names of the object under `member` of the top-level object of `json`, in the order
// written (first occurrence of a repeated name); none when the text is not such an object.
std::optional<QStringList> orderedMemberNames(const QByteArray &json, const QString &member);
