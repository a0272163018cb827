#pragma once

#include "shared/core/provider_container.h"

class ApiClient;
class AppPreferences;
class Clock;
class KeyValueStore;
class SecretStore;
class SystemDescription;
class SignInStatus;
class TokenSource;
struct DeviceInfo;

// Given their values by the entry (and by tests); reading them without an override is a
// wiring fault.
extern const Provider<KeyValueStore> keyValueStoreProvider;
extern const Provider<DeviceInfo> deviceInfoProvider;

// Platform seams with their real implementations; tests override them with fakes.
extern const Provider<Clock> clockProvider;
extern const Provider<SecretStore> secretStoreProvider;
extern const Provider<SystemDescription> systemDescriptionProvider;

extern const Provider<AppPreferences> appPreferencesProvider;
extern const Provider<ApiClient> apiClientProvider;

// Made by the sign-in feature, which owns the session (features/auth/providers/session_providers):
// the shared layer knows only these interfaces.
extern const Provider<TokenSource> tokenSourceProvider;
extern const Provider<SignInStatus> signInStatusProvider;
