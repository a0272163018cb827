#pragma once

#include "shared/core/json_reader.h"

#include <QJsonObject>
#include <QString>

// The access and refresh tokens as the service sends them.
struct TokenPair {
    QString accessToken;
    QString refreshToken;

    // Fails when either key is missing or not a text.
    static JsonRead<TokenPair> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const TokenPair &, const TokenPair &) = default;
};
