#include "shared/core/token_refresh_interceptor.h"

#include "shared/core/api_error.h"
#include "shared/core/http_sender.h"
#include "shared/core/token_source.h"
#include "shared/models/device_info.h"
#include "utils/logger.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>

struct TokenRefreshInterceptor::Renewal : QObject {
    Q_OBJECT
public:
    bool done = false;
    RenewOutcome outcome;

    QCoro::Task<> wait()
    {
        if (!done)
            co_await qCoro(this, &Renewal::finished);
    }
Q_SIGNALS:
    void finished();
};

namespace {
bool isRefreshable(const QJsonValue &body)
{
    if (!body.isObject())
        return false;
    const QJsonValue error = body.toObject().value(QLatin1String("error"));
    if (!error.isObject())
        return false;
    const QJsonValue type = error.toObject().value(QLatin1String("type"));
    if (!type.isString())
        return false;
    const auto kind = ApiErrorTypes::fromType(type.toString());
    return kind && ApiErrorTypes::shouldAttemptTokenRefresh(*kind);
}

QString bodyText(const ApiResponse &response)
{
    if (response.body.isObject())
        return QString::fromUtf8(QJsonDocument(response.body.toObject()).toJson(QJsonDocument::Compact));
    if (response.body.isArray())
        return QString::fromUtf8(QJsonDocument(response.body.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(response.rawBody);
}
} // namespace

TokenRefreshInterceptor::TokenRefreshInterceptor(TokenSource &tokens, const DeviceInfo &deviceInfo,
                                                 const QUrl &baseUrl, Clock &clock, QObject *parent)
    : QObject(parent), m_tokens(tokens), m_refreshClient(new HttpSender(baseUrl, clock, this))
{
    // Frozen now: values the boot sequence fills later do not reach the refresh client.
    m_refreshHeaders = {
        {"content-type", "application/json"},
        {"X-Platform", safeHeaderValue(QStringLiteral("windows"))},
        {"X-App-Version", safeHeaderValue(deviceInfo.appVersion)},
        {"X-App-Channel", safeHeaderValue(QStringLiteral("corvane"))},
        {"X-Device-Model", safeHeaderValue(deviceInfo.model)},
        {"X-Device-Manufacturer", safeHeaderValue(deviceInfo.manufacturer)},
        {"X-Device-Os-Version", safeHeaderValue(deviceInfo.osVersion)},
    };
}

TokenRefreshInterceptor::~TokenRefreshInterceptor() = default;

ApiResponse TokenRefreshInterceptor::refreshFailedResponse()
{
    ApiResponse response;
    response.status = 401;
    response.body = QJsonObject{{QStringLiteral("error"),
                                 QJsonObject{{QStringLiteral("type"), QStringLiteral("auth_refresh_token_invalid")},
                                             {QStringLiteral("message"), QStringLiteral("登录状态异常，请重新登录")}}}};
    response.rawBody = QJsonDocument(response.body.toObject()).toJson(QJsonDocument::Compact);
    return response;
}

bool TokenRefreshInterceptor::sentBeforeTheSignIn(const ApiRequest &request) const
{
    return request.header("Authorization").isEmpty() && !m_tokens.accessToken().isEmpty();
}

bool TokenRefreshInterceptor::sentWithOlderBearer(const ApiRequest &request) const
{
    const QString stored = m_tokens.accessToken();
    return !stored.isEmpty() && request.header("Authorization") != "Bearer " + stored.toLatin1();
}

TokenRefreshInterceptor::RenewOutcome TokenRefreshInterceptor::overtaken(const WorkScope &session) const
{
    // A newer pair of the same session serves the repeat. After a sign-out the stored pair, if
    // any, is another sign-in's: the renewal's session is over.
    const RenewStatus status = !session.isEnded() ? RenewStatus::renewed : RenewStatus::signedOut;
    return RenewOutcome{status, std::nullopt, TransportKind::none};
}

bool TokenRefreshInterceptor::outlivedItsSession(const ApiRequest &request) const
{
    return request.session && request.session->isEnded();
}

HttpOutcome TokenRefreshInterceptor::givenUpAfterSignOut(const ApiRequest &request)
{
    appLog().d(QStringLiteral("[TokenRefresh] 已退出登录，放弃原会话的请求: ") + request.path);
    return HttpOutcome{TransportKind::cancelled, std::nullopt, QStringLiteral("signed out")};
}

QCoro::Task<HttpOutcome> TokenRefreshInterceptor::onError(ApiRequest request, HttpOutcome failure)
{
    if (!failure.response || failure.response->status != 401)
        co_return failure;
    ensureResponseParsed(*failure.response);
    if (!isRefreshable(failure.response->body)) {
        appLog().d(QStringLiteral("[TokenRefresh] 非可刷新错误，跳过: ") + bodyText(*failure.response));
        co_return failure;
    }
    // Answered after a sign-out: there is no session left to renew, and the stored pair, if any,
    // is another sign-in's.
    if (outlivedItsSession(request))
        co_return givenUpAfterSignOut(request);
    // Sent with a bearer older than the stored one (it waited for a connection, or its answer came
    // late): the pair was renewed meanwhile, so the request is repeated with the stored bearer
    // instead of spending the refresh token again. A renewal that still runs is joined as usual.
    if (!m_pending && sentWithOlderBearer(request)) {
        appLog().d(QStringLiteral("[TokenRefresh] 请求携带旧 token，使用已刷新的 token 重试: ") + request.path);
        co_return co_await retryRequest(std::move(request));
    }
    appLog().d(QStringLiteral("[TokenRefresh] 检测到可刷新的 401，开始刷新 token..."));

    QPointer<TokenRefreshInterceptor> self(this);
    const bool joined = m_pending != nullptr;
    const RenewOutcome outcome = co_await renew();
    if (!self)
        co_return failure;
    if (outcome.status == RenewStatus::signedOut || outlivedItsSession(request))
        co_return givenUpAfterSignOut(request);
    if (outcome.status == RenewStatus::renewed) {
        if (!joined)
            appLog().d(QStringLiteral("[TokenRefresh] 刷新成功，重试原请求: ") + request.path);
        co_return co_await retryRequest(std::move(request));
    }

    // Every request of one failed renewal hands on the same answer: the service's refusal, or the
    // made-up 401 that signs the user out.
    const bool refused = outcome.status == RenewStatus::refused && outcome.answer;
    ApiResponse answer = refused ? *outcome.answer : refreshFailedResponse();
    if (joined)
        co_return HttpOutcome{TransportKind::badResponse, std::move(answer), failure.message};
    const bool ownKind = outcome.status == RenewStatus::refused || outcome.status == RenewStatus::unreachable;
    const TransportKind kind = ownKind ? outcome.kind : failure.kind;
    co_return HttpOutcome{kind, std::move(answer), transportKindName(kind)};
}

QCoro::Task<TokenRefreshInterceptor::RenewOutcome> TokenRefreshInterceptor::renew()
{
    if (m_pending) {
        const std::shared_ptr<Renewal> renewal = m_pending;
        co_await renewal->wait();
        // A copy: every waiter of this renewal reads the same outcome.
        co_return std::as_const(renewal->outcome);
    }

    // Created before the first await, so every later caller joins this one.
    const auto renewal = std::make_shared<Renewal>();
    m_pending = renewal;
    QPointer<TokenRefreshInterceptor> self(this);
    const RenewOutcome outcome = co_await doRefresh();
    if (outcome.status == RenewStatus::noRefreshToken)
        appLog().w(QStringLiteral("[TokenRefresh] refresh token 为空，无法刷新"));

    // Completed before anyone repeats a request.
    renewal->outcome = outcome;
    renewal->done = true;
    if (self && m_pending == renewal)
        m_pending.reset();
    Q_EMIT renewal->finished();
    co_return outcome;
}

QCoro::Task<TokenRefreshInterceptor::RenewOutcome> TokenRefreshInterceptor::doRefresh()
{
    const QString refreshToken = m_tokens.refreshToken();
    const WorkScopePtr session = m_tokens.session();
    if (refreshToken.isEmpty())
        co_return RenewOutcome{RenewStatus::noRefreshToken, std::nullopt, TransportKind::none};

    ApiRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/api/v1/auth/refresh-token");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}).toJson(QJsonDocument::Compact);
    request.headers = m_refreshHeaders;

    QPointer<TokenRefreshInterceptor> self(this);
    HttpOutcome outcome = co_await m_refreshClient->send(std::move(request));
    if (!self)
        co_return RenewOutcome{RenewStatus::unusable, std::nullopt, TransportKind::none};
    // Signed out or signed in anew while the answer was out: the pair it brings is stale and never
    // stored over that.
    if (m_tokens.refreshToken() != refreshToken || session->isEnded())
        co_return overtaken(*session);
    if (!outcome.ok()) {
        if (outcome.response)
            co_return RenewOutcome{RenewStatus::refused, outcome.response, outcome.kind};
        co_return RenewOutcome{RenewStatus::unreachable, std::nullopt, outcome.kind};
    }
    if (!outcome.response || !outcome.response->body.isObject())
        co_return RenewOutcome{RenewStatus::unusable, std::nullopt, TransportKind::none};
    const JsonRead<TokenPair> pair = TokenPair::fromJson(outcome.response->body.toObject());
    if (!pair)
        co_return RenewOutcome{RenewStatus::unusable, std::nullopt, TransportKind::none};
    // A pair the store could not keep is still the pair of this run.
    const TokenSource::Saved saved = co_await m_tokens.saveTokens(*pair.value);
    if (!self || saved == TokenSource::Saved::refused)
        co_return RenewOutcome{RenewStatus::unusable, std::nullopt, TransportKind::none};
    if (m_tokens.refreshToken() != pair.value->refreshToken || session->isEnded())
        co_return overtaken(*session); // the user signed out while the pair was being written
    co_return RenewOutcome{RenewStatus::renewed, std::nullopt, TransportKind::none};
}

QCoro::Task<HttpOutcome> TokenRefreshInterceptor::retryRequest(ApiRequest request)
{
    // Through the refresh client: the repeat passes no hook and is never renewed again.
    request.setHeader("Authorization", "Bearer " + m_tokens.accessToken().toLatin1());
    const QString path = request.path;
    HttpOutcome outcome = co_await m_refreshClient->send(std::move(request));
    if (!outcome.ok()) {
        const QString status = outcome.response ? QString::number(outcome.response->status) : QStringLiteral("null");
        appLog().w(QStringLiteral("[TokenRefresh] 重试请求失败: ") + status + u' ' + path);
    }
    co_return outcome;
}

#include "token_refresh_interceptor.moc"
