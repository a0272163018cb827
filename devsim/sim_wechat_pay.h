#pragma once

#include "shared/services/wechat_sdk.h"

class Clock;

// The developer's simulated WeChat Pay: present, takes every payment and answers "paid" 2 s
// later on the clock. It sends nothing itself: the stand-in service moves the order on its own
// timeline. Never in the product; only with --simulated-payment in a developer build.
class SimulatedWechatPay final : public WechatSdk {
    Q_OBJECT
    // Read by the purchase page, which then says that payments are simulated.
    Q_PROPERTY(bool simulated READ simulated CONSTANT)
public:
    explicit SimulatedWechatPay(Clock &clock, QObject *parent = nullptr);

    bool simulated() const { return true; }
    QCoro::Task<bool> isInstalled() override;
    // WeChat sign-in is not simulated.
    QCoro::Task<bool> sendAuth(QString scope, QString state, bool nonAutomatic) override;
    QCoro::Task<WechatPayLaunch> pay(WechatPayment payment) override;
    // Mini programs are not simulated: WeChat takes no such request here.
    QCoro::Task<bool> openMiniProgram(QString, QString) override { co_return false; }
    QCoro::Task<bool> shareMiniProgram(QString, QString, QString, QString) override { co_return false; }

private:
    Clock &m_clock;
};
