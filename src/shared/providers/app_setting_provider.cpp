/*
 * Supplies the application settings notifier, whose fetch asks the service's settings endpoint
 * through the shared API client. Fetches go through KeptAnswer, which keeps only a successful
 * answer, so a failed fetch logs and yields nothing and a later `load` asks again. `setState`
 * stores settings learned elsewhere in the same way. Observers hear stateChanged only when the
 * shown value changes.
 */
#include "shared/providers/app_setting_provider.h"

#include "shared/core/api_client.h"
#include "shared/core/try_api_call.h"
#include "shared/providers/global_providers.h"
#include "utils/logger.h"

#include <QPointer>

namespace {
QCoro::Task<std::optional<AppSetting>> fetchAppSetting(QPointer<ProviderContainer> container)
{
    // The container is held weakly; once it is destroyed the fetch answers with none.
    if (!container)
        co_return std::nullopt;
    // tryApiCall runs the request and decodes its object body with AppSetting::fromJson into a
    // single result.
    auto decode = objectBody(&AppSetting::fromJson);
    QCoro::Task<ApiResult<ApiResponse>> call = container->read(apiClientProvider).get(QStringLiteral("/api/v1/config/settings"));
    const ApiResult<AppSetting> result = co_await tryApiCall<AppSetting>(std::move(call), decode);
    if (result.isErr()) {
        appLog().e(QStringLiteral("Failed to fetch app setting: ") + result.error().text());
        co_return std::nullopt;
    }
    appLog().d(QStringLiteral("AppSetting loaded"));
    co_return result.value();
}
} // namespace

void AppSettingNotifier::show(const AppSetting &state)
{
    // Equal settings publish nothing, so reloading the same answer emits no signal.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void AppSettingNotifier::setState(const AppSetting &state)
{
    m_kept.keep(state);
    show(state);
}

QCoro::Task<> AppSettingNotifier::load()
{
    // A notifier made without a fetch never loads.
    if (!m_fetch)
        co_return;
    QPointer<AppSettingNotifier> self(this);
    QCoro::Task<std::optional<AppSetting>> asking = m_kept.get(m_fetch);
    const std::optional<AppSetting> settings = co_await std::move(asking);
    // The notifier may be destroyed while the fetch runs; a failed fetch leaves the shown settings
    // as they were.
    if (self && settings)
        self->show(*settings);
}

const Provider<AppSettingNotifier> appSettingProvider{"appSettingProvider", [](ProviderContainer &c) {
    QPointer<ProviderContainer> container(&c);
    return std::make_shared<AppSettingNotifier>([container] { return fetchAppSetting(container); });
}};
