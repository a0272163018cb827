/*
 * Reads the auth service's JSON answers into their structs through a JsonReader, which records
 * failures as fields are read. Each `fromJson` reads every field first, then returns either the
 * filled struct or the reader's error, never both. Absent fields fall back to their defaults; a
 * field the reader rejects, or a count that is not whole, fails the whole answer.
 */
#include "features/auth/models/auth_response.h"

#include <cmath>

namespace {
// A count of seconds or digits: a JSON number without a fraction. Anything else fails the read.
std::optional<int> wholeNumber(JsonReader &r, const QJsonObject &json, const QString &key)
{
    const std::optional<double> value = r.optDouble(key);
    if (!value)
        return std::nullopt;
    // The 1e9 bound keeps the int cast in range. For example, 60.0 passes as 60, while 60.5, NaN
    // or 2e9 record a failure on the reader.
    if (!std::isfinite(*value) || std::trunc(*value) != *value || std::abs(*value) > 1e9) {
        r.fail(QStringLiteral("'%1' is not a whole number: %2").arg(key, QString::number(json.value(key).toDouble())));
        return std::nullopt;
    }
    return int(*value);
}
} // namespace

JsonRead<AuthResponse> AuthResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("AuthResponse"));
    AuthResponse out;
    const std::optional<QString> access = r.optString(QStringLiteral("access_token"));
    const std::optional<QString> refresh = r.optString(QStringLiteral("refresh_token"));
    // An empty access token yields no pair at all, so `tokens` alone tells whether this answer
    // signed in. A missing refresh token becomes "".
    if (access && !access->isEmpty())
        out.tokens = TokenPair{*access, refresh.value_or(QString())};
    out.isNewUser = r.optBool(QStringLiteral("is_new_user"), false);
    out.phoneBindingRequired = r.optBool(QStringLiteral("phone_binding_required"), false);
    out.pendingToken = r.optString(QStringLiteral("pending_token"));
    // Checked only after all fields are read, so one bad field anywhere discards the whole answer.
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(out), {}};
}

JsonRead<BindPhoneResponse> BindPhoneResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("BindPhoneResponse"));
    BindPhoneResponse out;
    out.tokens.accessToken = r.optString(QStringLiteral("access_token"), QString());
    out.tokens.refreshToken = r.optString(QStringLiteral("refresh_token"), QString());
    out.isNewUser = r.optBool(QStringLiteral("is_new_user"), false);
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {std::move(out), {}};
}

JsonRead<SendCodeResponse> SendCodeResponse::fromJson(const QJsonObject &json)
{
    JsonReader r(json, QStringLiteral("SendCodeResponse"));
    SendCodeResponse out;
    out.resendAfter = wholeNumber(r, json, QStringLiteral("resend_after")).value_or(60);
    out.codeLength = wholeNumber(r, json, QStringLiteral("code_length")).value_or(6);
    // A fractional or oversized expire_in still fails the answer, although its value is dropped.
    wholeNumber(r, json, QStringLiteral("expire_in")); // checked, not kept
    if (!r.ok())
        return {std::nullopt, r.error()};
    return {out, {}};
}

QString sendCodePurposeText(SendCodePurpose purpose)
{
    return purpose == SendCodePurpose::bindPhone ? QStringLiteral("bind_phone") : QStringLiteral("login");
}
