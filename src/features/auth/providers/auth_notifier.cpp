#include "features/auth/providers/auth_notifier.h"

#include "features/auth/models/auth_response.h"
#include "features/auth/providers/session_providers.h"
#include "features/auth/services/auth_api_service.h"
#include "features/auth/services/token_storage.h"
#include "shared/core/api_client.h"
#include "shared/core/error_interceptor.h"
#include "shared/core/token_refresh_interceptor.h"
#include "shared/providers/global_providers.h"
#include "shared/providers/theme_mode_notifier.h"
#include "shared/services/clock.h"
#include "shared/services/ocean_engine_tracker.h"
#include "utils/jwt_utils.h"
#include "utils/logger.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

const Provider<AuthNotifier> authProvider{"authProvider", [](ProviderContainer &c) {
    return std::make_shared<AuthNotifier>(c.read(tokenStorageProvider), c.read(authApiServiceProvider),
                                          c.read(apiClientProvider).tokenRefresh(), c.read(clockProvider),
                                          c.read(themeModeProvider), c.read(oceanEngineTrackerProvider));
}};

namespace {
using RenewStatus = TokenRefreshInterceptor::RenewStatus;

// The error a failed renewal stands for, read the way the error hook reads a failed request.
ApiError renewalError(const TokenRefreshInterceptor::RenewOutcome &outcome)
{
    const bool readable = (outcome.status == RenewStatus::refused && outcome.answer)
        || outcome.status == RenewStatus::unreachable;
    if (!readable)
        return ApiError(ApiErrorType::authRefreshTokenInvalid);
    HttpOutcome failure{outcome.kind, outcome.answer, {}};
    return ErrorInterceptor::errorOf(failure);
}

// Only a refusal of the refresh token ends the sign-in; a service or network that cannot be
// reached now keeps it, and the request layer renews later.
bool refreshTokenRefused(const TokenRefreshInterceptor::RenewOutcome &outcome, const ApiError &error)
{
    switch (outcome.status) {
    case RenewStatus::noRefreshToken:
    case RenewStatus::unusable:
        return true;
    case RenewStatus::refused:
        return (outcome.answer && outcome.answer->status == 401) || error.type() == ApiErrorType::authRefreshTokenExpired
            || error.type() == ApiErrorType::authRefreshTokenInvalid;
    case RenewStatus::renewed:
    case RenewStatus::unreachable:
    case RenewStatus::signedOut:
        break;
    }
    return false;
}
} // namespace

bool AuthNotifier::endsPendingBinding(ApiErrorType type)
{
    return type == ApiErrorType::authPendingTokenExpired || type == ApiErrorType::authPendingTokenInvalid
        || type == ApiErrorType::authPhoneAlreadyBound;
}

AuthNotifier::AuthNotifier(TokenStorage &tokens, AuthApiService &api, TokenRefreshInterceptor &renewer, Clock &clock,
                           ThemeModeNotifier &themeMode, OceanEngineTracker &tracker, QObject *parent)
    : QObject(parent), m_tokens(tokens), m_api(api), m_renewer(renewer), m_clock(clock), m_themeMode(themeMode),
      m_tracker(tracker)
{
}

AuthNotifier::~AuthNotifier()
{
    if (m_pendingLogin)
        m_pendingLogin->end();
}

QCoro::Task<> AuthNotifier::initialized()
{
    if (!std::exchange(m_checkStarted, true))
        [[maybe_unused]] auto check = checkAuthStatus();
    if (!m_initialized)
        co_await qCoro(this, &AuthNotifier::initializedChanged);
}

void AuthNotifier::finishInitialization()
{
    m_initialized = true;
    Q_EMIT initializedChanged();
}

QCoro::Task<> AuthNotifier::checkAuthStatus()
{
    QPointer<AuthNotifier> self(this);
    if (!m_tokens.isLoaded()) {
        co_await m_tokens.load();
        if (!self)
            co_return;
    }
    const std::optional<TokenPair> stored = m_tokens.getTokens();
    if (!stored) {
        setState(AuthStateUnauthenticated{});
        finishInitialization();
        co_return;
    }
    if (!JwtUtils::isTokenExpired(stored->accessToken, m_clock.now())) {
        setState(AuthStateAuthenticated{stored->accessToken, stored->refreshToken, false});
        finishInitialization();
        co_return;
    }

    appLog().i(QStringLiteral("[Auth] 启动时 access token 已过期，尝试用 refresh token 刷新"));
    // Through the request layer's single renewal, so a request failing at the same moment does not
    // spend the same refresh token a second time.
    const TokenRefreshInterceptor::RenewOutcome outcome = co_await m_renewer.renew();
    if (!self)
        co_return;
    if (outcome.status == RenewStatus::renewed) {
        appLog().i(QStringLiteral("[Auth] refresh token 刷新成功"));
    } else if (outcome.status != RenewStatus::signedOut) {
        const ApiError error = renewalError(outcome);
        if (refreshTokenRefused(outcome, error)) {
            appLog().w(QStringLiteral("[Auth] refresh token 刷新失败: ") + error.text() + QStringLiteral("，需要重新登录"));
            co_await m_tokens.clearTokens();
            if (!self)
                co_return;
        } else {
            appLog().w(QStringLiteral("[Auth] refresh token 刷新失败: ") + error.text()
                       + QStringLiteral("，保留登录状态，稍后再刷新"));
        }
    }
    // The renewal stored the new pair; a kept sign-in goes on with the old one.
    if (const std::optional<TokenPair> current = m_tokens.getTokens())
        setState(AuthStateAuthenticated{current->accessToken, current->refreshToken, false});
    else
        setState(AuthStateUnauthenticated{});
    finishInitialization();
}

QCoro::Task<> AuthNotifier::loginWithPhoneCode(QString phone, QString code, std::optional<CancelToken> cancel)
{
    return executeLogin([this, phone, code, cancel] { return m_api.loginWithPhoneCode(phone, code, cancel); });
}

QCoro::Task<> AuthNotifier::loginWithWechat(QString code)
{
    return executeLogin([this, code] { return m_api.loginWithWechat(code); });
}

QCoro::Task<> AuthNotifier::executeLogin(std::function<QCoro::Task<ApiResult<AuthResponse>>()> request)
{
    setState(AuthStateLoading{});
    QPointer<AuthNotifier> self(this);
    const ApiResult<AuthResponse> result = co_await request();
    if (!self)
        co_return;
    if (result.isErr()) {
        if (result.error().type() == ApiErrorType::requestCancelled)
            setState(AuthStateUnauthenticated{});
        else
            setError(result.error());
        co_return;
    }
    const AuthResponse &answer = result.value();
    if (answer.pendingToken && answer.phoneBindingRequired) {
        setState(AuthStatePendingPhoneBinding{*answer.pendingToken});
        co_return;
    }
    if (!answer.tokens) {
        appLog().w(QStringLiteral("[Auth] 登录应答没有可用的 access token"));
        setError(ApiError(ApiErrorType::internalServer));
        co_return;
    }
    co_await signIn(*answer.tokens, answer.isNewUser, answer.phoneBindingRequired);
}

QCoro::Task<bool> AuthNotifier::signIn(TokenPair tokens, bool isNewUser, bool phoneBindingRequired)
{
    if (tokens.accessToken.isEmpty()) {
        appLog().w(QStringLiteral("[Auth] 绑定应答没有可用的 access token"));
        setError(ApiError(ApiErrorType::internalServer));
        co_return false;
    }
    QPointer<AuthNotifier> self(this);
    const WorkScopePtr session = m_tokens.session();
    // A pair the store could not keep signs in for this run (the store has said so in the log).
    const TokenStorage::Saved saved = co_await m_tokens.saveTokens(tokens);
    if (!self)
        co_return false;
    // Signed out while the pair was being written: the sign-out removed it and stands.
    if (session->isEnded())
        co_return false;
    if (saved == TokenStorage::Saved::refused) {
        setError(ApiError(ApiErrorType::internalServer));
        co_return false;
    }
    // After the pair is stored, so the report carries the new user's bearer; still before the
    // state says signed in.
    if (isNewUser)
        m_tracker.trackRegister();
    setState(AuthStateAuthenticated{tokens.accessToken, tokens.refreshToken, phoneBindingRequired});
    co_return true;
}

QCoro::Task<BindPhoneOutcome> AuthNotifier::bindPhone(QString phone, QString code, std::optional<CancelToken> cancel)
{
    if (const auto *pending = std::get_if<AuthStatePendingPhoneBinding>(&m_state))
        co_return co_await bindPhoneWithPending(std::move(phone), std::move(code), pending->pendingToken,
                                                std::move(cancel));
    if (const auto *signedIn = std::get_if<AuthStateAuthenticated>(&m_state))
        co_return co_await bindPhoneSignedIn(std::move(phone), std::move(code), *signedIn);
    co_return BindPhoneOutcome{BindPhoneOutcome::Kind::retry, QStringLiteral("请先登录")};
}

QCoro::Task<BindPhoneOutcome> AuthNotifier::bindPhoneWithPending(QString phone, QString code, QString pendingToken,
                                                                 std::optional<CancelToken> cancel)
{
    QPointer<AuthNotifier> self(this);
    // The binding is the pending login's work: abandoned meanwhile (back on its pages, a sign-in
    // another way, a newer login), its answer signs nobody in and says nothing.
    const WorkScopePtr login = m_pendingLogin;
    QCoro::Task<ApiResult<BindPhoneResponse>> binding =
        m_api.bindPhoneWithPending(phone, code, pendingToken, std::move(cancel));
    const std::optional<ApiResult<BindPhoneResponse>> answered = co_await within(login, std::move(binding));
    if (!answered)
        co_return BindPhoneOutcome{BindPhoneOutcome::Kind::failed, {}};
    const ApiResult<BindPhoneResponse> &result = *answered;
    if (result.isErr()) {
        const ApiError &error = result.error();
        if (!endsPendingBinding(error.type()))
            co_return BindPhoneOutcome{BindPhoneOutcome::Kind::retry, error.text()};
        setError(error);
        co_return BindPhoneOutcome{BindPhoneOutcome::Kind::failed, error.text()};
    }
    const BindPhoneResponse &answer = result.value();
    const bool signedIn = co_await signIn(answer.tokens, answer.isNewUser, false);
    if (!signedIn)
        co_return BindPhoneOutcome{BindPhoneOutcome::Kind::failed, self ? errorMessage() : QString()};
    co_return BindPhoneOutcome{BindPhoneOutcome::Kind::success, {}};
}

QCoro::Task<BindPhoneOutcome> AuthNotifier::bindPhoneSignedIn(QString phone, QString code,
                                                              AuthStateAuthenticated current)
{
    QPointer<AuthNotifier> self(this);
    const ApiResult<Unit> result = co_await m_api.bindPhone(phone, code, current.accessToken);
    if (!self)
        co_return BindPhoneOutcome{BindPhoneOutcome::Kind::failed, {}};
    if (result.isErr())
        co_return BindPhoneOutcome{BindPhoneOutcome::Kind::retry, result.error().text()};
    // A sign-out while the request was out stays a sign-out.
    if (const auto *now = std::get_if<AuthStateAuthenticated>(&m_state); now && now->accessToken == current.accessToken)
        setState(AuthStateAuthenticated{current.accessToken, current.refreshToken, false});
    co_return BindPhoneOutcome{BindPhoneOutcome::Kind::success, {}};
}

QCoro::Task<> AuthNotifier::logout()
{
    // Not awaited; the request takes the bearer as it leaves, before the pair is cleared below.
    m_api.logout();
    co_await localLogout();
}

QCoro::Task<> AuthNotifier::localLogout()
{
    // The pair leaves memory before the first await, so the user is signed out now: a secret
    // store that takes its time (a keyring's unlock prompt) must not leave the state signed in,
    // or the login page opened for a lost sign-in would see it and close itself.
    QCoro::Task<bool> removal = m_tokens.clearTokens();
    m_themeMode.setThemeMode(ThemeMode::System);
    setState(AuthStateUnauthenticated{});
    co_await std::move(removal);
}

WorkScopePtr AuthNotifier::session() const
{
    return m_tokens.session();
}

void AuthNotifier::clearPending()
{
    if (std::holds_alternative<AuthStatePendingPhoneBinding>(m_state))
        setState(AuthStateUnauthenticated{});
}

void AuthNotifier::clearError()
{
    if (std::holds_alternative<AuthStateError>(m_state))
        setState(AuthStateUnauthenticated{});
}

void AuthNotifier::setError(const ApiError &error)
{
    setState(AuthStateError{error.text(), ApiErrorTypes::type(error.type())});
}

void AuthNotifier::setState(AuthState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    // Any change ends the pending login that stood: its binding's answer comes to nobody.
    if (m_pendingLogin)
        std::exchange(m_pendingLogin, nullptr)->end();
    if (std::holds_alternative<AuthStatePendingPhoneBinding>(m_state))
        m_pendingLogin = WorkScope::create(QStringLiteral("pending login"));
    Q_EMIT stateChanged();
}

AuthNotifier::Status AuthNotifier::status() const
{
    return static_cast<Status>(m_state.index());
}

bool AuthNotifier::phoneBindingRequired() const
{
    const auto *signedIn = std::get_if<AuthStateAuthenticated>(&m_state);
    return signedIn && signedIn->phoneBindingRequired;
}

QString AuthNotifier::errorMessage() const
{
    const auto *error = std::get_if<AuthStateError>(&m_state);
    return error ? error->message : QString();
}

QString AuthNotifier::errorType() const
{
    const auto *error = std::get_if<AuthStateError>(&m_state);
    return error ? error->errorType : QString();
}
