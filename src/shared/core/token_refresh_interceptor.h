#pragma once

#include "shared/core/api_request.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class WorkScope;
class Clock;
class HttpSender;
class TokenSource;
struct DeviceInfo;

// The first failure hook: on a 401 that says the access token expired or is invalid it renews
// the pair once, stores it and repeats the request with the new bearer. Requests that fail the
// same way while a renewal runs wait for it and share its outcome; one that went out with an older
// bearer than the stored one is repeated with the stored bearer without a renewal. A request whose
// session has ended (a sign-out since it was made) is given up as cancelled, never repeated with
// the pair of the session after it.
class TokenRefreshInterceptor : public QObject {
    Q_OBJECT
public:
    TokenRefreshInterceptor(TokenSource &tokens, const DeviceInfo &deviceInfo, const QUrl &baseUrl, Clock &clock,
                            QObject *parent = nullptr);
    ~TokenRefreshInterceptor() override;

    // Either the answer of the repeated request (success) or the failure to hand on.
    QCoro::Task<HttpOutcome> onError(ApiRequest request, HttpOutcome failure);

    // How one renewal ended.
    enum class RenewStatus {
        renewed,        // the new pair is stored
        noRefreshToken, // the stored refresh token is empty; nothing was sent
        refused,        // the service answered outside 2xx (`answer`)
        unreachable,    // no answer: time-out, no connection (`kind`)
        unusable,       // a 2xx answer without the two tokens, or the pair could not be stored
        signedOut,      // the pair was cleared while the answer was out: its session has ended
    };
    struct RenewOutcome {
        RenewStatus status = RenewStatus::unusable;
        std::optional<ApiResponse> answer;
        TransportKind kind = TransportKind::none;
    };
    // Renews the stored pair now, or joins the renewal already running, so that a caller outside
    // the request chain (the start-up sign-in check) and failing requests never spend the same
    // refresh token twice. Passes no hook: nothing is reported to the error reactions.
    QCoro::Task<RenewOutcome> renew();

    // The outcome of one renewal as waiters see it.
    struct Renewal;

    // The headers of the refresh client, fixed when it was built.
    const HeaderList &refreshHeaders() const { return m_refreshHeaders; }
    HttpSender &refreshClient() const { return *m_refreshClient; }

    // The made-up answer when no renewal could be done.
    static ApiResponse refreshFailedResponse();

    // A sign-out has begun since the request was made: its session is over.
    bool outlivedItsSession(const ApiRequest &request) const;
    // How such a request ends: cancelled without a word, never a lost sign-in that would open the
    // login page.
    static HttpOutcome givenUpAfterSignOut(const ApiRequest &request);
    // Sent signed out, without a bearer, and a sign-in has come since: its refusal is of no sign-in.
    bool sentBeforeTheSignIn(const ApiRequest &request) const;

private:
    bool sentWithOlderBearer(const ApiRequest &request) const;
    // The outcome of a renewal whose pair was replaced or cleared while its answer was out;
    // `session` is the session it began in.
    RenewOutcome overtaken(const WorkScope &session) const;
    QCoro::Task<RenewOutcome> doRefresh();
    QCoro::Task<HttpOutcome> retryRequest(ApiRequest request);

    TokenSource &m_tokens;
    HeaderList m_refreshHeaders;
    HttpSender *m_refreshClient;
    std::shared_ptr<Renewal> m_pending;
};
