/*
 * Sends each sign-in request as a JSON POST through the shared ApiClient and turns the reply into
 * an ApiResult with `tryApiCall`. Each call uses the parser for its response type, or `ignoreBody`
 * when only success matters. `postJson` fills in the method, path and serialized body. The two
 * calls that take a cancel token attach it to the built request. `bindPhone` adds its own
 * Authorization header, and `logout` sends no body at all.
 */
#include "features/auth/services/auth_api_service.h"

#include "features/auth/services/token_storage.h"
#include "shared/core/api_client.h"
#include "shared/core/json_writer.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"

const Provider<AuthApiService> authApiServiceProvider{"authApiServiceProvider", [](ProviderContainer &c) {
    return std::make_shared<AuthApiService>(c.read(apiClientProvider));
}};

namespace {
// The service reads these bodies with their keys in the order written here.
ApiRequest postJson(const char *path, const OrderedJson &body)
{
    ApiRequest request;
    request.method = "POST";
    request.path = QLatin1String(path);
    request.body = body.toJson();
    return request;
}

// This accepts any reply, even an empty one, and yields Unit with an empty second member. For
// these calls, the request succeeding is the whole result.
JsonRead<Unit> ignoreBody(const ApiResponse &)
{
    return {Unit{}, {}};
}
} // namespace

// The phone is sent exactly as given; the purpose travels as the text that `sendCodePurposeText`
// gives for it.
QCoro::Task<ApiResult<SendCodeResponse>> AuthApiService::sendCode(QString phone, SendCodePurpose purpose)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("phone_num"), phone);
    // The country code is a fixed literal and is never derived from the phone.
    body.insert(QStringLiteral("country_code"), "+86");
    body.insert(QStringLiteral("purpose"), sendCodePurposeText(purpose));
    co_return co_await tryApiCall<SendCodeResponse>(m_client.send(postJson(sendCodePath, body)),
                                                    objectBody(&SendCodeResponse::fromJson));
}

// When `cancel` is empty, the request keeps the cancel token that ApiRequest gives it by default.
QCoro::Task<ApiResult<AuthResponse>> AuthApiService::loginWithPhoneCode(QString phone, QString code,
                                                                        std::optional<CancelToken> cancel)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("identity_type"), "phone");
    body.insert(QStringLiteral("identifier"), phone);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("platform"), "ios");
    ApiRequest request = postJson(loginPath, body);
    request.cancelToken = std::move(cancel);
    co_return co_await tryApiCall<AuthResponse>(m_client.send(std::move(request)), objectBody(&AuthResponse::fromJson));
}

// This uses the same login path as the phone login. Only `identity_type` and the other fields in
// the body tell the two apart. This call cannot be cancelled.
QCoro::Task<ApiResult<AuthResponse>> AuthApiService::loginWithWechat(QString code)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("identity_type"), "wechat");
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("wechat_scene"), "mobile");
    body.insert(QStringLiteral("platform"), "ios");
    co_return co_await tryApiCall<AuthResponse>(m_client.send(postJson(loginPath, body)),
                                                objectBody(&AuthResponse::fromJson));
}

// The pending token is sent in the body, not as a header, so this request needs no stored access
// token.
QCoro::Task<ApiResult<BindPhoneResponse>> AuthApiService::bindPhoneWithPending(QString phone, QString code,
                                                                               QString pendingToken,
                                                                               std::optional<CancelToken> cancel)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("phone"), phone);
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("pending_token"), pendingToken);
    ApiRequest request = postJson(bindPhonePath, body);
    request.cancelToken = std::move(cancel);
    co_return co_await tryApiCall<BindPhoneResponse>(m_client.send(std::move(request)),
                                                     objectBody(&BindPhoneResponse::fromJson));
}

QCoro::Task<ApiResult<Unit>> AuthApiService::bindPhone(QString phone, QString code, QString accessToken)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("phone"), phone);
    body.insert(QStringLiteral("code"), code);
    ApiRequest request = postJson(bindPhonePath, body);
    // A token with any character outside 32..126 is not put into the header; the request is still
    // sent without it. For example, a token that contains a newline gets no Authorization header
    // from here.
    if (TokenStorage::isHeaderSafe(accessToken))
        request.setHeader("Authorization", "Bearer " + accessToken.toLatin1());
    co_return co_await tryApiCall<Unit>(m_client.send(std::move(request)), &ignoreBody);
}

QCoro::Task<ApiResult<TokenPair>> AuthApiService::refreshToken(QString refreshToken)
{
    OrderedJson body = OrderedJson::object();
    body.insert(QStringLiteral("refresh_token"), refreshToken);
    // The reply is parsed by `TokenPair::fromJson`, which decides what counts as a valid pair.
    co_return co_await tryApiCall<TokenPair>(m_client.send(postJson(refreshTokenPath, body)),
                                             objectBody(&TokenPair::fromJson));
}

QCoro::Task<ApiResult<Unit>> AuthApiService::logout()
{
    // No body is built; the request carries only the method and path.
    ApiRequest request;
    request.method = "POST";
    request.path = QLatin1String(logoutPath);
    co_return co_await tryApiCall<Unit>(m_client.send(std::move(request)), &ignoreBody);
}
