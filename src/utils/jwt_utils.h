#pragma once

#include <QDateTime>
#include <QString>

// Reads the expiry of an access token (a JWT: "header.payload.signature", base64url payload with
// "exp" in seconds since the epoch). The signature is not checked: only the service can do that.
class JwtUtils {
public:
    // True when the token carries no readable expiry, or when `now` is after the expiry
    // (an expiry equal to now is not yet expired). No skew margin. Decoding failures are logged
    // without the token itself.
    static bool isTokenExpired(const QString &token, const QDateTime &now);
};
