#pragma once

#include "shared/core/api_request.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class Clock;
class HttpSender;
class TokenStorage;
struct DeviceInfo;

// The first failure hook: on a 401 that says the access token expired or is invalid it renews
// the pair once, stores it and repeats the request with the new bearer. Requests that fail the
// same way while a renewal runs wait for it and share its outcome.
class TokenRefreshInterceptor : public QObject {
    Q_OBJECT
public:
    TokenRefreshInterceptor(TokenStorage &tokens, const DeviceInfo &deviceInfo, const QUrl &baseUrl, Clock &clock,
                            QObject *parent = nullptr);
    ~TokenRefreshInterceptor() override;

    // Either the answer of the repeated request (success) or the failure to hand on.
    QCoro::Task<HttpOutcome> onError(ApiRequest request, HttpOutcome failure);

    // The outcome of one renewal as waiters see it: none on success, else the answer to hand on.
    struct Renewal;

    // The headers of the refresh client, fixed when it was built.
    const HeaderList &refreshHeaders() const { return m_refreshHeaders; }
    HttpSender &refreshClient() const { return *m_refreshClient; }

    // The made-up answer when no renewal could be done.
    static ApiResponse refreshFailedResponse();

private:
    enum class RefreshStatus { success, emptyToken, answered, unanswered, otherError };
    struct RefreshResult {
        RefreshStatus status;
        std::optional<ApiResponse> answer;
        TransportKind kind = TransportKind::none;
    };

    QCoro::Task<RefreshResult> doRefresh();
    QCoro::Task<HttpOutcome> retryRequest(ApiRequest request);
    HttpOutcome failRenewal(const std::shared_ptr<Renewal> &renewal, ApiResponse answer, TransportKind kind);
    void finishRenewal(const std::shared_ptr<Renewal> &renewal, std::optional<ApiResponse> failure);

    TokenStorage &m_tokens;
    HeaderList m_refreshHeaders;
    HttpSender *m_refreshClient;
    std::shared_ptr<Renewal> m_pending;
};
