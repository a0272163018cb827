#include "utils/jwt_utils.h"

#include "utils/logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <limits>
#include <optional>

namespace {

// base64url without padding -> bytes. A length leaving remainder 1 cannot be base64.
std::optional<QByteArray> decodeBase64Url(const QString &part, QString &error)
{
    // Characters outside Latin-1 become '?', which the strict decoder below rejects.
    QByteArray data = part.toLatin1();
    data.replace('-', '+').replace('_', '/');
    switch (data.size() % 4) {
    case 0: break;
    case 2: data.append("=="); break;
    case 3: data.append('='); break;
    default:
        error = QStringLiteral("Illegal base64url string");
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        error = QStringLiteral("Invalid base64 data");
        return std::nullopt;
    }
    return *decoded;
}

// Expiry in seconds since the epoch; nullopt when the token has none (`error` says why, when
// that is a failure rather than a token without "exp").
std::optional<qint64> tokenExpiry(const QString &token, QString &error)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;

    const std::optional<QByteArray> bytes = decodeBase64Url(parts.at(1), error);
    if (!bytes)
        return std::nullopt;

    // The JSON parser also rejects malformed UTF-8.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("Payload is not a JSON object");
        return std::nullopt;
    }

    const QJsonValue exp = doc.object().value(QStringLiteral("exp"));
    if (exp.isUndefined() || exp.isNull())
        return std::nullopt;
    // JSON numbers arrive as doubles; any whole number that fits 64 bits counts as an integer.
    constexpr qint64 notInteger = std::numeric_limits<qint64>::min();
    const qint64 seconds = exp.isDouble() ? exp.toInteger(notInteger) : notInteger;
    if (seconds == notInteger) {
        error = QStringLiteral("exp is not an integer");
        return std::nullopt;
    }
    return seconds;
}

} // namespace

bool JwtUtils::isTokenExpired(const QString &token, const QDateTime &now)
{
    QString error;
    const std::optional<qint64> expiry = tokenExpiry(token, error);
    if (!expiry) {
        if (!error.isEmpty())
            appLog().e(QStringLiteral("[JwtUtils] Token 解码失败: ") + error, error);
        return true;
    }
    // Compared in milliseconds so that an instant within the expiry's second after it counts;
    // saturate instead of overflowing for absurdly distant expiries.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    if (*expiry >= limit)
        return false;
    if (*expiry <= -limit)
        return true;
    return nowMs > *expiry * 1000;
}
