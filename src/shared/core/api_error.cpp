/*
 * Maps each ApiErrorType to its wire string, HTTP status and default text through one table
 * indexed by the enum's value, and reads and writes the service's error object. fromJson checks
 * the kinds of the members, then hands the type string to fromType, which looks it up in a reverse
 * map built on first use and falls back to internalServer. Equality and hashing both look only at
 * the kind, so errors that differ in message or details fall into one hash entry.
 */
#include "shared/core/api_error.h"

#include <QHash>

#include <array>

namespace {
// One row of the table: the enum spelling, the wire string, the HTTP status and the default text.
struct Kind {
    const char *name;
    const char *wire;
    int status;
    const char *message;
};

// Same order as ApiErrorType.
constexpr std::array<Kind, ApiErrorTypes::count> kinds{{
    {"invalidRequest", "invalid_request_error", 400, "请求参数错误"},
    {"authentication", "authentication_error", 401, "登录已失效，请重新登录"},
    {"permission", "permission_error", 403, "权限不足，无法执行此操作"},
    {"notFound", "not_found_error", 404, "请求的资源不存在"},
    {"rateLimit", "rate_limit_error", 429, "请求过于频繁，请稍后重试"},
    {"internalServer", "internal_server_error", 500, "服务器错误，请稍后重试"},
    {"phoneBindingRequired", "phone_binding_required", 422, "请先绑定手机号"},
    {"insufficientBalance", "insufficient_balance", 422, "余额不足，请充值"},
    {"quotaExceeded", "quota_exceeded", 422, "配额已用尽"},
    {"conflict", "conflict_error", 422, "资源冲突，请重试"},
    {"outOfStock", "out_of_stock", 422, "库存不足"},
    {"authVerificationCodeInvalid", "auth_verification_code_invalid", 422, "验证码错误，请重新输入"},
    {"authVerificationCodeExpired", "auth_verification_code_expired", 422, "验证码已过期，请重新获取"},
    {"authPhoneNotRegistered", "auth_phone_not_registered", 422, "该手机号未注册"},
    {"authPasswordIncorrect", "auth_password_incorrect", 422, "密码错误，请重试"},
    {"authPhoneAlreadyBound", "auth_phone_already_bound", 422, "该手机号已被其他账号绑定"},
    {"authWechatAlreadyBound", "auth_wechat_already_bound", 422, "该微信已被其他账号绑定"},
    {"authAccessTokenExpired", "auth_access_token_expired", 401, "登录已过期"},
    {"authAccessTokenInvalid", "auth_access_token_invalid", 401, "登录状态异常"},
    {"authRefreshTokenExpired", "auth_refresh_token_expired", 401, "登录已过期，请重新登录"},
    {"authRefreshTokenInvalid", "auth_refresh_token_invalid", 401, "登录状态异常，请重新登录"},
    {"authPendingTokenExpired", "auth_pending_token_expired", 422, "绑定已超时，请重新登录"},
    {"authPendingTokenInvalid", "auth_pending_token_invalid", 422, "绑定凭证无效，请重新登录"},
    {"smsSendCooldown", "sms_send_cooldown", 429, "发送太频繁，请稍后重试"},
    {"smsDailyLimitReached", "sms_daily_limit_reached", 429, "今日发送次数已达上限"},
    {"ttsCacheExpired", "tts_cache_expired", 404, "TTS 缓存已过期"},
    {"bgmCacheExpired", "bgm_cache_expired", 404, "BGM 缓存已过期"},
    {"connectionTimeout", "connection_timeout", 0, "网络连接超时，请检查网络"},
    {"networkError", "network_error", 0, "网络错误，请检查网络连接"},
    {"requestCancelled", "request_cancelled", 0, "请求已取消"},
}};

// Indexes the table by the enum's numeric value, so t must be one of the declared kinds and the
// rows must stay in enum order; a new kind needs its row at the same position.
const Kind &kindOf(ApiErrorType t)
{
    return kinds[size_t(t)];
}
} // namespace

namespace ApiErrorTypes {
QString type(ApiErrorType t)
{
    return QString::fromLatin1(kindOf(t).wire);
}

int status(ApiErrorType t)
{
    return kindOf(t).status;
}

QString message(ApiErrorType t)
{
    return QString::fromUtf8(kindOf(t).message);
}

QString name(ApiErrorType t)
{
    return QStringLiteral("ApiErrorType.") + QString::fromLatin1(kindOf(t).name);
}

std::optional<ApiErrorType> fromType(const QString &wire)
{
    // Built once, on the first call, from every row; later calls only look up. Example:
    // "rate_limit_error" finds row 4, rateLimit, while "Rate_Limit_Error" finds nothing, since
    // keys match exactly.
    static const QHash<QString, ApiErrorType> byWire = [] {
        QHash<QString, ApiErrorType> map;
        for (int i = 0; i < count; ++i)
            map.insert(QString::fromLatin1(kinds[size_t(i)].wire), ApiErrorType(i));
        return map;
    }();
    const auto it = byWire.constFind(wire);
    if (it == byWire.constEnd())
        return std::nullopt;
    return *it;
}

bool shouldRedirectToLogin(ApiErrorType t)
{
    // Kinds that mean the stored sign-in cannot be used; the two access-token kinds belong to
    // shouldAttemptTokenRefresh instead, and the two sets share no kind.
    return t == ApiErrorType::authentication || t == ApiErrorType::authRefreshTokenExpired
        || t == ApiErrorType::authRefreshTokenInvalid;
}

bool shouldAttemptTokenRefresh(ApiErrorType t)
{
    return t == ApiErrorType::authAccessTokenExpired || t == ApiErrorType::authAccessTokenInvalid;
}
} // namespace ApiErrorTypes

QString ApiError::text() const
{
    // A set message wins even when it is an empty string; only an absent optional falls back to
    // the table text.
    return m_message ? *m_message : ApiErrorTypes::message(m_type);
}

ApiError ApiError::fromType(const QString &wire, std::optional<QJsonObject> details, std::optional<QString> message)
{
    const auto type = ApiErrorTypes::fromType(wire);
    // Example: "teapot_error" is not in the table, so the kind becomes internalServer, yet the
    // given message and details are kept.
    return ApiError(type.value_or(ApiErrorType::internalServer), std::move(message), std::move(details));
}

std::optional<ApiError> ApiError::fromJson(const QJsonObject &error, QString *why)
{
    auto fail = [why](const QString &reason) -> std::optional<ApiError> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // A missing member and null read the same.
    const QJsonValue type = error.value(QLatin1String("type"));
    const QJsonValue message = error.value(QLatin1String("message"));
    const QJsonValue details = error.value(QLatin1String("details"));
    // Each check rejects only a present, non-null member of the wrong JSON kind; for example
    // {"type": 5} fails with "type is not a text".
    if (!type.isUndefined() && !type.isNull() && !type.isString())
        return fail(QStringLiteral("type is not a text"));
    if (!message.isUndefined() && !message.isNull() && !message.isString())
        return fail(QStringLiteral("message is not a text"));
    if (!details.isUndefined() && !details.isNull() && !details.isObject())
        return fail(QStringLiteral("details is not an object"));

    std::optional<QString> msg;
    if (message.isString())
        msg = message.toString();
    // A missing or null type gives internalServer, keeping any message but dropping the details.
    if (!type.isString())
        return ApiError(ApiErrorType::internalServer, msg);
    std::optional<QJsonObject> det;
    if (details.isObject())
        det = details.toObject();
    return fromType(type.toString(), det, msg);
}

QJsonObject ApiError::toJson() const
{
    // The message is always written, taken from the table when none was given, so reading this
    // object back yields an error whose message() is set.
    QJsonObject o{{QStringLiteral("type"), ApiErrorTypes::type(m_type)}, {QStringLiteral("message"), text()}};
    if (m_details)
        o.insert(QStringLiteral("details"), *m_details);
    return o;
}

size_t qHash(const ApiError &e, size_t seed)
{
    // Hashes the kind alone so that it agrees with operator==, which ignores message and details.
    return ::qHash(int(e.type()), seed);
}
