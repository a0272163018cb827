#include "shared/providers/app_setting_provider.h"

void AppSettingNotifier::setState(const AppSetting &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

const Provider<AppSettingNotifier> appSettingProvider{"appSettingProvider", [](ProviderContainer &) {
    return std::make_shared<AppSettingNotifier>();
}};
