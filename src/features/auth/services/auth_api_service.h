#pragma once

#include "features/auth/models/auth_response.h"
#include "shared/core/api_error.h"
#include "shared/core/cancel_token.h"
#include "shared/core/provider_container.h"
#include "shared/models/token_pair.h"

#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

// The client side of the sign-in resource /api/v1/auth/. Every call goes through the shared
// ApiClient (headers, token renewal, error model) and gives an ApiResult; none throws.
class AuthApiService {
public:
    static constexpr auto sendCodePath = "/api/v1/auth/send-code";
    static constexpr auto loginPath = "/api/v1/auth/login";
    static constexpr auto bindPhonePath = "/api/v1/auth/bind-phone";
    static constexpr auto refreshTokenPath = "/api/v1/auth/refresh-token";
    static constexpr auto logoutPath = "/api/v1/auth/logout";

    explicit AuthApiService(ApiClient &client) : m_client(client) {}

    QCoro::Task<ApiResult<SendCodeResponse>> sendCode(QString phone, SendCodePurpose purpose);
    QCoro::Task<ApiResult<AuthResponse>> loginWithPhoneCode(QString phone, QString code,
                                                            std::optional<CancelToken> cancel = {});
    QCoro::Task<ApiResult<AuthResponse>> loginWithWechat(QString code);
    QCoro::Task<ApiResult<BindPhoneResponse>> bindPhoneWithPending(QString phone, QString code, QString pendingToken,
                                                                   std::optional<CancelToken> cancel = {});
    // The given token reaches the service only when none is stored: the header hook puts the
    // stored one in its place. The answer is not read.
    QCoro::Task<ApiResult<Unit>> bindPhone(QString phone, QString code, QString accessToken);
    // An answer without both tokens as texts is a failure.
    QCoro::Task<ApiResult<TokenPair>> refreshToken(QString refreshToken);
    QCoro::Task<ApiResult<Unit>> logout();

private:
    ApiClient &m_client;
};

extern const Provider<AuthApiService> authApiServiceProvider;
