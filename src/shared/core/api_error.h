#pragma once

#include "shared/core/result.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The thirty kinds of failure of a call to the service, in their fixed order.
enum class ApiErrorType {
    invalidRequest,
    authentication,
    permission,
    notFound,
    rateLimit,
    internalServer,
    phoneBindingRequired,
    insufficientBalance,
    quotaExceeded,
    conflict,
    outOfStock,
    authVerificationCodeInvalid,
    authVerificationCodeExpired,
    authPhoneNotRegistered,
    authPasswordIncorrect,
    authPhoneAlreadyBound,
    authWechatAlreadyBound,
    authAccessTokenExpired,
    authAccessTokenInvalid,
    authRefreshTokenExpired,
    authRefreshTokenInvalid,
    authPendingTokenExpired,
    authPendingTokenInvalid,
    smsSendCooldown,
    smsDailyLimitReached,
    ttsCacheExpired,
    bgmCacheExpired,
    connectionTimeout,
    networkError,
    requestCancelled,
};

namespace ApiErrorTypes {
constexpr int count = 30;
QString type(ApiErrorType t);    // wire string, e.g. "quota_exceeded"
int status(ApiErrorType t);      // HTTP status of the kind; 0 for failures that never reached the service
QString message(ApiErrorType t); // default Chinese text
QString name(ApiErrorType t);    // "ApiErrorType.quotaExceeded"
std::optional<ApiErrorType> fromType(const QString &wire);

bool shouldRedirectToLogin(ApiErrorType t);
bool shouldAttemptTokenRefresh(ApiErrorType t);
} // namespace ApiErrorTypes

class ApiError {
public:
    ApiError(ApiErrorType type = ApiErrorType::internalServer, std::optional<QString> message = {},
             std::optional<QJsonObject> details = {})
        : m_type(type), m_message(std::move(message)), m_details(std::move(details))
    {
    }

    ApiErrorType type() const { return m_type; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QJsonObject> &details() const { return m_details; }

    // What screens show: the message, else the kind's default text.
    QString text() const;

    // A known wire string gives its kind; an unknown one gives internalServer.
    static ApiError fromType(const QString &wire, std::optional<QJsonObject> details = {},
                             std::optional<QString> message = {});
    // Reads the body's "error" object. A member of the wrong JSON kind makes it unreadable:
    // nullopt, with the reason in *why.
    static std::optional<ApiError> fromJson(const QJsonObject &error, QString *why = nullptr);
    QJsonObject toJson() const;

    // Equal when the kinds are equal, whatever the messages and details say.
    friend bool operator==(const ApiError &a, const ApiError &b) { return a.m_type == b.m_type; }

private:
    ApiErrorType m_type;
    std::optional<QString> m_message;
    std::optional<QJsonObject> m_details;
};

size_t qHash(const ApiError &e, size_t seed = 0);

template<typename T>
using ApiResult = Result<T, ApiError>;

template<typename T>
ApiResult<T> ApiOk(T value)
{
    return ApiResult<T>::ok(std::move(value));
}

template<typename T>
ApiResult<T> ApiErr(ApiError error)
{
    return ApiResult<T>::err(std::move(error));
}
