/*
 * Simulates the WeChat SDK on the given clock: it reports itself installed, refuses sign-in, and
 * answers every payment launch with a successful payment response two seconds later.
 */
#include "devsim/sim_wechat_pay.h"

#include "shared/services/clock.h"

#include <chrono>

SimulatedWechatPay::SimulatedWechatPay(Clock &clock, QObject *parent) : WechatSdk(parent), m_clock(clock) {}

QCoro::Task<bool> SimulatedWechatPay::isInstalled()
{
    co_return true;
}

QCoro::Task<bool> SimulatedWechatPay::sendAuth(QString, QString, bool)
{
    co_return false;
}

QCoro::Task<WechatPayLaunch> SimulatedWechatPay::pay(WechatPayment)
{
    // Each pay call starts its own timer, which deletes itself after firing, so several payments
    // each get one response.
    ClockTimer *timer = m_clock.startTimer(std::chrono::seconds(2), false, this);
    connect(timer, &ClockTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        WechatResponse response;
        response.kind = WechatResponse::Kind::payment;
        response.errCode = 0;
        Q_EMIT responded(response);
    });
    co_return WechatPayLaunch::launched;
}
