/*
 * Sends every API request through one path. The verb helpers build an ApiRequest and hand it to
 * send. send adds the default and shared headers, ties the request to a child scope of its
 * session, sends it, and lets the token-refresh interceptor handle a failed answer. It then turns
 * the outcome into an ApiResult, with errors mapped by the error interceptor, whose session and
 * phone-binding signals the client passes on as its own.
 */
#include "shared/core/api_client.h"

#include "shared/core/error_interceptor.h"
#include "shared/core/http_sender.h"
#include "shared/core/token_refresh_interceptor.h"
#include "shared/core/token_source.h"
#include "shared/core/work_scope.h"
#include "shared/models/device_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The headers, the sender and the refresh interceptor read the members m_deviceInfo and m_baseUrl,
// not the moved-from parameters, so those members must be declared before them.
ApiClient::ApiClient(std::shared_ptr<DeviceInfo> deviceInfo, TokenSource &tokens, Clock &clock, QUrl baseUrl,
                     QObject *parent)
    : QObject(parent),
      m_deviceInfo(std::move(deviceInfo)),
      m_tokens(tokens),
      m_baseUrl(std::move(baseUrl)),
      m_headers(*m_deviceInfo, tokens),
      m_sender(new HttpSender(m_baseUrl, clock, this)),
      m_refresh(new TokenRefreshInterceptor(tokens, *m_deviceInfo, m_baseUrl, clock, this)),
      m_errors(new ErrorInterceptor(this))
{
    // Passed on so that listeners connect to the client alone.
    connect(m_errors, &ErrorInterceptor::sessionInvalid, this, &ApiClient::sessionInvalid);
    connect(m_errors, &ErrorInterceptor::phoneBindingRequired, this, &ApiClient::phoneBindingRequired);
}

ApiClient::~ApiClient() = default;

QByteArray ApiClient::encodeJson(const QJsonValue &value)
{
    // Only arrays stay arrays; any other value goes through toObject, so a scalar or null is sent
    // as an empty object.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

WorkScopePtr ApiClient::session() const
{
    return m_tokens.session();
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::get(QString path, QueryList query)
{
    ApiRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::post(QString path, std::optional<QJsonValue> data,
                                                    std::optional<CancelToken> cancelToken)
{
    ApiRequest request;
    request.method = "POST";
    request.path = std::move(path);
    // Without data the request has no body.
    if (data)
        request.body = encodeJson(*data);
    request.cancelToken = std::move(cancelToken);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::put(QString path, QJsonValue data)
{
    ApiRequest request;
    request.method = "PUT";
    request.path = std::move(path);
    request.body = encodeJson(data);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::del(QString path)
{
    ApiRequest request;
    request.method = "DELETE";
    request.path = std::move(path);
    co_return co_await send(std::move(request));
}

QCoro::Task<ApiResult<ApiResponse>> ApiClient::send(ApiRequest request)
{
    // Default headers first; the request's own headers may replace them.
    if (request.header("content-type").isEmpty())
        request.headers.prepend({"content-type", "application/json"});
    m_headers.onRequest(request);

    // The request runs within its session and ends at once with it or with the caller's cancel,
    // also while it waits for a renewal that other requests share.
    const WorkScopePtr scope = request.session->child(QStringLiteral("request"));
    if (request.cancelToken) {
        const CancelToken caller = *request.cancelToken;
        // A caller that has already cancelled ends the scope before anything is sent; otherwise
        // the caller's later cancel ends it.
        if (caller.isCancelled())
            scope->end();
        else
            connect(caller.state(), &CancelTokenState::cancelled, scope.get(), &WorkScope::end);
    }
    // The request now carries the scope's token in place of the caller's, so ending the scope for
    // any reason reaches whatever reads the request's token.
    request.cancelToken = scope->token();
    const auto cancelled = [] { return ApiErr<ApiResponse>(ApiError(ApiErrorType::requestCancelled)); };

    // The client may be destroyed while the request is suspended; the guard is checked after each
    // await before any member is touched.
    QPointer<ApiClient> self(this);
    std::optional<HttpOutcome> sent = co_await within(scope, m_sender->send(request));
    // No outcome means the scope ended before the answer came.
    if (!self || !sent)
        co_return cancelled();
    HttpOutcome outcome = std::move(*sent);
    if (!outcome.ok()) {
        // Only a failed answer goes to the refresh interceptor; whatever it returns, a repeated
        // answer or the same failure, replaces the first outcome.
        std::optional<HttpOutcome> repeated = co_await within(scope, m_refresh->onError(request, std::move(outcome)));
        if (!self || !repeated)
            co_return cancelled();
        outcome = std::move(*repeated);
    }
    // An answer that comes after a sign-out belongs to nobody now: the old account's data never
    // reaches a caller that may already serve the next one.
    if (m_refresh->outlivedItsSession(request))
        outcome = TokenRefreshInterceptor::givenUpAfterSignOut(request);
    if (outcome.ok())
        co_return ApiOk(std::move(*outcome.response));
    // The last argument tells the error interceptor whether the request was sent under the current
    // sign-in.
    co_return ApiErr<ApiResponse>(m_errors->onError(request, outcome, !m_refresh->sentBeforeTheSignIn(request)));
}
