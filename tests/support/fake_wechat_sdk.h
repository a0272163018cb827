#pragma once

#include "shared/services/clock.h"
#include "shared/services/wechat_sdk.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

// A WeChat app that is there (or not) as the test says. It records the authorisation and payment
// requests; after a payment it answers as scripted, at once or after a delay on the clock.
class FakeWechatSdk final : public WechatSdk {
public:
    struct AuthRequest {
        QString scope;
        QString state;
        bool nonAutomatic;
    };
    // What follows a payment call.
    struct PayScript {
        WechatPayLaunch launch = WechatPayLaunch::launched;
        // The response emitted after the call (none: WeChat never answers).
        std::optional<WechatResponse> response;
        std::chrono::milliseconds after{0};
    };

    QCoro::Task<bool> isInstalled() override { co_return installed; }
    QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) override
    {
        requests.append({scope, state, nonAutomatic});
        co_return handsOver;
    }
    QCoro::Task<bool> openMiniProgram(QString userName, QString path) override
    {
        miniPrograms.append({userName, path, {}, {}});
        co_return handsOver;
    }
    QCoro::Task<bool> shareMiniProgram(QString webPageUrl, QString userName, QString path, QString title) override
    {
        miniPrograms.append({userName, path, webPageUrl, title});
        co_return handsOver;
    }
    QCoro::Task<WechatPayLaunch> pay(WechatPayment payment) override
    {
        payments.append(payment);
        const PayScript script = payScripts.isEmpty() ? PayScript{} : payScripts.takeFirst();
        if (script.launch == WechatPayLaunch::launched && script.response)
            respondLater(*script.response, script.after);
        co_return script.launch;
    }

    void reply(std::optional<QString> code, QString state)
    {
        Q_EMIT responded(WechatResponse{WechatResponse::Kind::auth, std::move(code), std::move(state), 0, {}, {}});
    }
    static WechatResponse payResponse(std::optional<int> code, std::optional<QString> text = {})
    {
        WechatResponse response;
        response.kind = WechatResponse::Kind::payment;
        response.errCode = code;
        response.errStr = std::move(text);
        return response;
    }
    void respond(const WechatResponse &response) { Q_EMIT responded(response); }
    // Emits on the clock when one is set, else on the next turn of the event loop.
    void respondLater(const WechatResponse &response, std::chrono::milliseconds after)
    {
        if (clock) {
            ClockTimer *timer = clock->startTimer(after, false, this);
            connect(timer, &ClockTimer::timeout, this, [this, response, timer] {
                timer->deleteLater();
                respond(response);
            });
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, response] { respond(response); }, Qt::QueuedConnection);
    }

    bool installed = true;
    bool handsOver = true;
    Clock *clock = nullptr;
    QList<AuthRequest> requests;
    struct MiniProgramRequest {
        QString userName;
        QString path;
        QString webPageUrl; // shares only
        QString title;      // shares only
    };
    QList<MiniProgramRequest> miniPrograms;
    QList<PayScript> payScripts;
    QList<WechatPayment> payments;
};
