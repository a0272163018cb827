/*
 * Answers every Wechat SDK request as if no SDK were present. Checks and launches give false, and
 * payment gives notLaunched, so callers take their fallback paths.
 */
#include "shared/services/wechat_sdk.h"

QCoro::Task<bool> AbsentWechatSdk::isInstalled()
{
    co_return false;
}

QCoro::Task<bool> AbsentWechatSdk::sendAuth(QString, QString, bool)
{
    co_return false;
}

QCoro::Task<WechatPayLaunch> AbsentWechatSdk::pay(WechatPayment)
{
    co_return WechatPayLaunch::notLaunched;
}

// The provider always supplies this implementation.
const Provider<WechatSdk> wechatSdkProvider{"wechatSdkProvider", [](ProviderContainer &) {
    return std::shared_ptr<WechatSdk>(std::make_shared<AbsentWechatSdk>());
}};

QCoro::Task<bool> AbsentWechatSdk::openMiniProgram(QString, QString)
{
    co_return false;
}

QCoro::Task<bool> AbsentWechatSdk::shareMiniProgram(QString, QString, QString, QString)
{
    co_return false;
}
