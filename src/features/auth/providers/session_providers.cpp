/*
 * Creates the token storage from the key-value and secret stores. It also offers that storage, and
 * the auth notifier, through the shared-layer interfaces TokenSource and SignInStatus, so shared
 * code can reach them without depending on the auth feature.
 */
#include "features/auth/providers/session_providers.h"

#include "features/auth/providers/auth_notifier.h"
#include "features/auth/services/token_storage.h"
#include "shared/providers/global_providers.h"

const Provider<TokenStorage> tokenStorageProvider{"tokenStorageProvider", [](ProviderContainer &c) {
    return std::make_shared<TokenStorage>(c.read(keyValueStoreProvider), c.read(secretStoreProvider));
}};

const Provider<TokenSource> tokenSourceProvider{"tokenSourceProvider", [](ProviderContainer &c) {
    // This is taken from tokenStorageProvider rather than built anew, so the token source is the
    // storage this container provides.
    return std::shared_ptr<TokenSource>(c.handle(tokenStorageProvider));
}};

const Provider<SignInStatus> signInStatusProvider{"signInStatusProvider", [](ProviderContainer &c) {
    return std::shared_ptr<SignInStatus>(c.handle(authProvider));
}};
