/*
 * Defines the app-wide providers of the shared layer. Two have no factory and must be given values
 * by an override. The platform seams build their real implementations, preferences sit on the
 * key-value store, and the API client is built from device info, the token source, the clock and
 * the configured base URL.
 */
#include "shared/providers/global_providers.h"

#include "config/app_config.h"
#include "shared/core/api_client.h"
#include "shared/models/device_info.h"
#include "shared/services/app_preferences.h"
#include "shared/services/clock.h"
#include "shared/services/key_value_store.h"
#include "shared/services/secret_store.h"
#include "shared/services/system_description.h"

const Provider<KeyValueStore> keyValueStoreProvider{"keyValueStoreProvider"};
const Provider<DeviceInfo> deviceInfoProvider{"deviceInfoProvider"};

const Provider<Clock> clockProvider{"clockProvider", [](ProviderContainer &) {
    return std::make_shared<SystemClock>();
}};

const Provider<SecretStore> secretStoreProvider{"secretStoreProvider", [](ProviderContainer &) {
    return std::make_shared<KeychainSecretStore>();
}};

const Provider<SystemDescription> systemDescriptionProvider{"systemDescriptionProvider", [](ProviderContainer &) {
    return std::make_shared<PlatformSystemDescription>();
}};

const Provider<AppPreferences> appPreferencesProvider{"appPreferencesProvider", [](ProviderContainer &c) {
    // Preferences read the key-value store, so reading them fails in the same way unless that
    // store was overridden.
    return std::make_shared<AppPreferences>(c.read(keyValueStoreProvider));
}};

const Provider<ApiClient> apiClientProvider{"apiClientProvider", [](ProviderContainer &c) {
    // The token source is provided by the sign-in feature, so the client can only be built once
    // that provider is defined.
    return std::make_shared<ApiClient>(c.handle(deviceInfoProvider), c.read(tokenSourceProvider),
                                       c.read(clockProvider), AppConfig::apiBaseUrl());
}};
