#pragma once

#include "features/auth/models/auth_state.h"
#include "shared/core/api_error.h"
#include "shared/core/provider_container.h"
#include "shared/core/sign_in_status.h"
#include "shared/core/work_scope.h"
#include "shared/models/token_pair.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

class AuthApiService;
class Clock;
class OceanEngineTracker;
class ThemeModeNotifier;
class TokenRefreshInterceptor;
class TokenStorage;
struct AuthResponse;

// What a phone binding came to. Success is explicit: a signed-in binding may leave the sign-in
// state as it was, and the page must still move on.
struct BindPhoneOutcome {
    enum class Kind {
        success, // bound; signed in
        retry,   // `message` is shown and the user may try again; the state is unchanged
        failed,  // the binding ended; the state is `AuthStateError`
    };
    Kind kind = Kind::success;
    QString message;

    friend bool operator==(const BindPhoneOutcome &, const BindPhoneOutcome &) = default;
};

// The one place that knows whether the user is signed in. It checks the stored pair at start-up,
// runs the logins, the phone binding and the log-out, and talks to the service only through the
// sign-in API and keeps tokens only in TokenStorage. Listeners hear only real changes.
class AuthNotifier : public QObject, public SignInStatus {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)
    Q_PROPERTY(bool phoneBindingRequired READ phoneBindingRequired NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(QString errorType READ errorType NOTIFY stateChanged)
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)
public:
    enum class Status { Initial, Loading, Unauthenticated, Authenticated, PendingPhoneBinding, Error };
    Q_ENUM(Status)

    // Sends nothing: the start-up check waits for the first `initialized`, which the boot calls
    // once the user has agreed to the terms (anyone may read the notifier before that).
    AuthNotifier(TokenStorage &tokens, AuthApiService &api, TokenRefreshInterceptor &renewer, Clock &clock,
                 ThemeModeNotifier &themeMode, OceanEngineTracker &tracker, QObject *parent = nullptr);
    ~AuthNotifier() override;

    const AuthState &state() const { return m_state; }

    // Starts the start-up check on the first call; completes once it has set `authenticated` or
    // `unauthenticated`.
    QCoro::Task<> initialized();
    bool isInitialized() const { return m_initialized; }

    // A login cancelled through `cancel` (its page left) goes back to signed out without a word.
    QCoro::Task<> loginWithPhoneCode(QString phone, QString code, std::optional<CancelToken> cancel = {});
    QCoro::Task<> loginWithWechat(QString code);
    // A binding of a pending login cancelled through `cancel` (its page left), or abandoned while
    // its request was out, signs nobody in.
    QCoro::Task<BindPhoneOutcome> bindPhone(QString phone, QString code, std::optional<CancelToken> cancel = {});
    // Signs out at the service (not awaited, answer ignored) and locally.
    QCoro::Task<> logout();
    // Clears the pair, puts the theme back to the system's and signs out at once; completes once
    // the secret store has removed the pair.
    QCoro::Task<> localLogout();
    // `pendingPhoneBinding` → `unauthenticated`; other cases stay.
    void clearPending();
    // `error` → `unauthenticated`; other cases stay.
    void clearError();

    // A binding failure after which the pending token is of no more use: the user starts over.
    static bool endsPendingBinding(ApiErrorType type);

    Status status() const;
    bool isAuthenticated() const override { return ::isAuthenticated(m_state); }
    // The signed-in session's scope (the token store's): work of the account runs within it and
    // ends at its sign-out, even if someone has signed in again since.
    WorkScopePtr session() const;
    bool phoneBindingRequired() const;
    QString errorMessage() const;
    QString errorType() const;

Q_SIGNALS:
    void stateChanged();
    void initializedChanged();

private:
    QCoro::Task<> checkAuthStatus();
    QCoro::Task<> executeLogin(std::function<QCoro::Task<ApiResult<AuthResponse>>()> request);
    QCoro::Task<BindPhoneOutcome> bindPhoneWithPending(QString phone, QString code, QString pendingToken,
                                                       std::optional<CancelToken> cancel);
    QCoro::Task<BindPhoneOutcome> bindPhoneSignedIn(QString phone, QString code, AuthStateAuthenticated current);
    // Stores the pair, reports a new user and signs in. False (and the error state) when the
    // answer has no usable access token or the pair cannot be stored.
    QCoro::Task<bool> signIn(TokenPair tokens, bool isNewUser, bool phoneBindingRequired);
    void setError(const ApiError &error);
    void setState(AuthState state);
    void finishInitialization();

    TokenStorage &m_tokens;
    AuthApiService &m_api;
    TokenRefreshInterceptor &m_renewer;
    Clock &m_clock;
    ThemeModeNotifier &m_themeMode;
    OceanEngineTracker &m_tracker;
    AuthState m_state = AuthStateInitial{};
    // The pending login while the state is one: ended by any change of the state.
    WorkScopePtr m_pendingLogin;
    bool m_checkStarted = false;
    bool m_initialized = false;
};

extern const Provider<AuthNotifier> authProvider;
