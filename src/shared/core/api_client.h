#pragma once

#include "shared/core/api_error.h"
#include "shared/core/api_header_interceptor.h"
#include "shared/core/api_request.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

#include <memory>

class Clock;
class ErrorInterceptor;
class HttpSender;
class TokenRefreshInterceptor;
class TokenSource;
struct DeviceInfo;
class WorkScope;

// The one HTTP client of the service's JSON API. A request passes the header hook, goes out,
// and a failure passes the token-refresh hook (which may turn it into the answer of a repeat)
// and then the error hook, which gives the ApiError. Callers receive an ApiResult and never
// an exception.
class ApiClient : public QObject {
    Q_OBJECT
public:
    ApiClient(std::shared_ptr<DeviceInfo> deviceInfo, TokenSource &tokens, Clock &clock, QUrl baseUrl,
              QObject *parent = nullptr);
    ~ApiClient() override;

    QCoro::Task<ApiResult<ApiResponse>> get(QString path, QueryList query = {});
    QCoro::Task<ApiResult<ApiResponse>> post(QString path, std::optional<QJsonValue> data = {},
                                             std::optional<CancelToken> cancelToken = {});
    QCoro::Task<ApiResult<ApiResponse>> put(QString path, QJsonValue data);
    QCoro::Task<ApiResult<ApiResponse>> del(QString path);

    // Sends a prepared record (stream mode, own time-outs, extra headers, a cancel token).
    QCoro::Task<ApiResult<ApiResponse>> send(ApiRequest request);

    const QUrl &baseUrl() const { return m_baseUrl; }
    // The signed-in session requests are made in now. Work of several requests (an upload, a
    // purchase) takes it once at its start and sends each of its requests within it
    // (`ApiRequest::session`), so nothing of it goes out under the next account.
    std::shared_ptr<WorkScope> session() const;
    TokenRefreshInterceptor &tokenRefresh() const { return *m_refresh; }

    static QByteArray encodeJson(const QJsonValue &value);

Q_SIGNALS:
    // The sign-in is no longer valid: the user must be signed out and the login shown.
    void sessionInvalid();
    // The account must be bound to a phone number first.
    void phoneBindingRequired();

private:
    std::shared_ptr<DeviceInfo> m_deviceInfo;
    TokenSource &m_tokens;
    QUrl m_baseUrl;
    ApiHeaderInterceptor m_headers;
    HttpSender *m_sender;
    TokenRefreshInterceptor *m_refresh;
    ErrorInterceptor *m_errors;
};
