/*
 * Starts both attribution tracks for an event without waiting on either. Each background helper
 * takes its own shared pointer, so the channel or the API service stays alive while its track
 * runs. The SDK track always starts, while the service track needs the ads API set earlier through
 * setAdsApi.
 */
#include "shared/services/ocean_engine_tracker.h"

#include "shared/services/ads_api_service.h"
#include "shared/services/ocean_engine_sdk_service.h"
#include "utils/logger.h"

#include <QCoro/QCoroTask>

// The container supplies only the channel; the ads API comes later through setAdsApi.
const Provider<OceanEngineTracker> oceanEngineTrackerProvider{"oceanEngineTrackerProvider", [](ProviderContainer &c) {
    return std::make_shared<OceanEngineTracker>(c.handle(oceanEngineChannelProvider));
}};

namespace {
const QString kTag = QStringLiteral("[OceanEngineTracker] ");

// Background tracks: each holds what it uses, so it may outlive the tracker.
QCoro::Task<> sdkRegister(std::shared_ptr<OceanEngineChannel> channel)
{
    OceanEngineSDKService sdk(*channel);
    co_await sdk.trackRegister();
}

QCoro::Task<> sdkPurchase(std::shared_ptr<OceanEngineChannel> channel, qint64 amount, QString contentId,
                          QString contentName)
{
    OceanEngineSDKService sdk(*channel);
    co_await sdk.trackPurchase(amount, std::move(contentId), std::move(contentName));
}

QCoro::Task<> serviceRegister(std::shared_ptr<AdsApiService> api)
{
    // A service failure is logged at debug level only, and its error detail is dropped.
    const ApiResult<Unit> result = co_await api->trackRegister();
    if (result.isErr())
        appLog().d(kTag + QStringLiteral("❌ 服务端注册上报失败"));
}

QCoro::Task<> servicePurchase(std::shared_ptr<AdsApiService> api, qint64 amount)
{
    const ApiResult<Unit> result = co_await api->trackPurchase(amount);
    if (result.isErr())
        appLog().d(kTag + QStringLiteral("❌ 服务端付费上报失败"));
}

// Logged when a track is skipped because no ads API is set.
const QString kAdsApiUnset = QStringLiteral("the ads API service has not been set");
} // namespace

OceanEngineTracker::OceanEngineTracker(std::shared_ptr<OceanEngineChannel> channel) : m_channel(std::move(channel)) {}

OceanEngineTracker::~OceanEngineTracker() = default;

void OceanEngineTracker::setAdsApi(std::shared_ptr<AdsApiService> adsApi)
{
    // Replaces any earlier service; passing null turns the service track off again.
    m_adsApi = std::move(adsApi);
}

void OceanEngineTracker::trackRegister()
{
    appLog().d(kTag + QStringLiteral("📝 注册事件上报开始: appFlavor=") + QLatin1String(OceanEngineSDKService::appFlavor));
    // Started before the check, so the SDK event goes out even when no ads API is set.
    sdkRegister(m_channel);
    if (!m_adsApi) {
        appLog().d(kTag + QStringLiteral("❌ 注册事件上报异常: ") + kAdsApiUnset);
        return;
    }
    // The shared pointer is copied into the task, so clearing m_adsApi later does not end a report
    // already under way.
    serviceRegister(m_adsApi);
    appLog().d(kTag + QStringLiteral("✅ 注册事件已触发双轨上报"));
}

void OceanEngineTracker::trackPurchase(qint64 amount, QString contentId, QString contentName)
{
    // The yuan figure is amount / 100 with two decimals, for example 990 gives "9.90".
    appLog().d(kTag + QStringLiteral("💰 付费事件上报开始: %1, %2分(%3元), channel=wechat, appFlavor=")
                          .arg(contentName, QString::number(amount), QString::number(double(amount) / 100.0, 'f', 2)));
    // contentId is moved, since nothing here uses it afterwards.
    sdkPurchase(m_channel, amount, std::move(contentId), contentName);
    if (!m_adsApi) {
        appLog().d(kTag + QStringLiteral("❌ 付费事件上报异常: ") + kAdsApiUnset);
        return;
    }
    servicePurchase(m_adsApi, amount);
    appLog().d(kTag + QStringLiteral("✅ 付费事件已触发双轨上报"));
}
