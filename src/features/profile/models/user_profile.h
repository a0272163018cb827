#pragma once

#include "shared/core/json_reader.h"
#include "shared/core/json_writer.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in user's account as the service describes it, with the remaining dubbing quota.
struct UserProfile {
    QString openId;
    std::optional<QString> nickName;
    std::optional<QString> avatar; // image URL
    std::optional<QString> phoneNum;
    std::optional<QString> inviteCode;
    qint64 availableDubbings = 0; // remaining quota, in dubbings
    bool isAgency = false;

    // The nickname, else the phone number, else the open id, keeping only printable ASCII, CJK,
    // CJK punctuation, full-width forms and emoji, trimmed. May be empty.
    QString displayName() const;

    static JsonRead<UserProfile> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const UserProfile &, const UserProfile &) = default;
};

// A login identity bound to the account ("phone", "wechat", ...).
struct Identity {
    QString provider;
    QString identifier;

    static JsonRead<Identity> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    friend bool operator==(const Identity &, const Identity &) = default;
};
