/*
 * Gives the attribution events a native channel to travel on and shapes their arguments. The
 * channel the container provides fails every call with a text, and OceanEngineSDKService logs each
 * outcome without passing it on.
 */
#include "shared/services/ocean_engine_sdk_service.h"

#include "utils/logger.h"

const Provider<OceanEngineChannel> oceanEngineChannelProvider{"oceanEngineChannelProvider", [](ProviderContainer &) {
    return std::shared_ptr<OceanEngineChannel>(std::make_shared<AbsentOceanEngineChannel>());
}};

// The arguments are ignored; the error text names the method and the channel.
QCoro::Task<Result<Unit, QString>> AbsentOceanEngineChannel::invokeMethod(QString method, ChannelArguments)
{
    // Completes at once, before any suspension, so an awaiting caller resumes without waiting on
    // the event loop.
    co_return Result<Unit, QString>::err(QStringLiteral("MissingPluginException(No implementation found for method %1 "
                                                        "on channel %2)")
                                             .arg(method, QLatin1String(channelName)));
}

QCoro::Task<> OceanEngineSDKService::trackRegister()
{
    // The channel value is the build's flavour word, and success is always reported as true.
    const ChannelArguments arguments{
        {QStringLiteral("channel"), QString::fromLatin1(appFlavor)},
        {QStringLiteral("isSuccess"), true},
    };
    const Result<Unit, QString> result = co_await m_channel.invokeMethod(QStringLiteral("trackRegister"), arguments);
    // A failure is logged at error level and a success at debug level; neither reaches the caller.
    if (result.isErr()) {
        appLog().e(QStringLiteral("注册事件上报失败: ") + result.error());
        co_return;
    }
    appLog().d(QStringLiteral("注册事件上报成功: channel=%1, success=true").arg(QLatin1String(appFlavor)));
}

QCoro::Task<> OceanEngineSDKService::trackPurchase(qint64 amount, QString contentId, QString contentName)
{
    // Only the amount, id and name vary. The amount goes through unchanged in fen, for example 990
    // for a 9.90 purchase, and the count is fixed at one.
    const ChannelArguments arguments{
        {QStringLiteral("amount"), amount},
        {QStringLiteral("contentType"), QStringLiteral("dubbing_package")},
        {QStringLiteral("contentName"), contentName},
        {QStringLiteral("contentId"), contentId},
        {QStringLiteral("contentNum"), 1},
        {QStringLiteral("paymentChannel"), QStringLiteral("wechat")},
        {QStringLiteral("currency"), QStringLiteral("¥")},
        {QStringLiteral("isSuccess"), true},
    };
    const Result<Unit, QString> result = co_await m_channel.invokeMethod(QStringLiteral("trackPurchase"), arguments);
    if (result.isErr()) {
        appLog().e(QStringLiteral("付费事件上报失败: ") + result.error());
        co_return;
    }
    appLog().d(QStringLiteral("付费事件上报成功: amount=%1, product=%2").arg(QString::number(amount), contentName));
}
