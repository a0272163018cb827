/*
 * Converts the access and refresh tokens to and from the service's JSON, failing the read as a
 * whole when the reader reports an error.
 */
#include "shared/models/token_pair.h"

JsonRead<TokenPair> TokenPair::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("TokenPair"));
    TokenPair pair{r.reqString(QStringLiteral("access_token")), r.reqString(QStringLiteral("refresh_token"))};
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {pair, {}};
}

QJsonObject TokenPair::toJson() const
{
    return {{QStringLiteral("access_token"), accessToken}, {QStringLiteral("refresh_token"), refreshToken}};
}
