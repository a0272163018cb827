/*
 * Turns a failed request into an ApiError and raises the application-wide signals. errorOf prefers
 * the service's "error" object in the response body and falls back to fromTransport, which maps
 * the failure kind. onError records the failure on the request's extras, logs the result, then
 * emits sessionInvalid or phoneBindingRequired depending on the error type.
 */
#include "shared/core/error_interceptor.h"

#include "utils/logger.h"

#include <QJsonObject>

ApiError ErrorInterceptor::fromTransport(const HttpOutcome &failure)
{
    switch (failure.kind) {
    case TransportKind::connectionTimeout:
    case TransportKind::sendTimeout:
    case TransportKind::receiveTimeout:
        return ApiError(ApiErrorType::connectionTimeout);
    case TransportKind::badCertificate:
        return ApiError(ApiErrorType::networkError, QStringLiteral("证书验证失败"));
    case TransportKind::badResponse: {
        std::optional<QString> phrase;
        // A bad response keeps the server's reason phrase as the error text when it has one, and
        // passes none otherwise.
        if (failure.response && !failure.response->reasonPhrase.isEmpty())
            phrase = QString::fromUtf8(failure.response->reasonPhrase);
        return ApiError(ApiErrorType::internalServer, phrase);
    }
    case TransportKind::cancelled:
        return ApiError(ApiErrorType::requestCancelled);
    case TransportKind::connectionError:
        return ApiError(ApiErrorType::networkError);
    case TransportKind::none:
    case TransportKind::unknown:
        break;
    }
    // Qt words its failures in English: that goes to the log, the user reads Chinese.
    if (!failure.message.isEmpty())
        appLog().w(QStringLiteral("[ErrorInterceptor] 网络请求失败: ") + failure.message);
    return ApiError(ApiErrorType::networkError, QStringLiteral("网络请求失败"));
}

ApiError ErrorInterceptor::onError(ApiRequest &request, HttpOutcome &failure, bool ofTheSignIn)
{
    // Kept with the request for diagnosis only.
    if (!request.extra.contains(QStringLiteral("transportKind")))
        request.extra.insert(QStringLiteral("transportKind"), transportKindName(failure.kind));
    if (!failure.message.isEmpty() && !request.extra.contains(QStringLiteral("transportMessage")))
        request.extra.insert(QStringLiteral("transportMessage"), failure.message);

    bool unreadable = false;
    const ApiError error = errorOf(failure, &unreadable);
    // An unreadable "error" object was already logged in errorOf, so this line is skipped for it.
    if (!unreadable)
        appLog().d(QStringLiteral("[ErrorInterceptor] 解析的错误: ") + ApiErrorTypes::type(error.type())
                   + QStringLiteral(" - ") + error.text());

    if (ApiErrorTypes::shouldRedirectToLogin(error.type())) {
        // A login-redirect error from a request not made with the held sign-in is only returned,
        // with no signal.
        if (ofTheSignIn)
            Q_EMIT sessionInvalid();
    }
    else if (error.type() == ApiErrorType::phoneBindingRequired)
        Q_EMIT phoneBindingRequired();
    return error;
}

ApiError ErrorInterceptor::errorOf(HttpOutcome &failure, bool *unreadable)
{
    if (unreadable)
        *unreadable = false;
    if (failure.response) {
        ensureResponseParsed(*failure.response);
        const QJsonValue body = failure.response->body;
        if (body.isObject() && body.toObject().value(QLatin1String("error")).isObject()) {
            QString why;
            if (std::optional<ApiError> error = ApiError::fromJson(body.toObject().value(QLatin1String("error")).toObject(), &why))
                return *error;
            appLog().d(QStringLiteral("[ErrorInterceptor] 解析错误失败: ") + why);
            if (unreadable)
                *unreadable = true;
            // An "error" object that ApiError::fromJson rejects gives internalServer with a
            // generic text rather than the transport mapping.
            return ApiError(ApiErrorType::internalServer, QStringLiteral("网络请求出错，请稍后重试"));
        }
    }
    // With no response, or a body without an "error" object, the failure kind decides: a 502 with
    // an HTML body is badResponse and so becomes internalServer.
    return fromTransport(failure);
}
