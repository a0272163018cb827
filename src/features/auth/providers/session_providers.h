#pragma once

#include "shared/core/provider_container.h"

class TokenStorage;

// The stored token pair. The shared layer reaches it as `tokenSourceProvider`, and the sign-in
// question as `signInStatusProvider` (both declared in shared/providers/global_providers.h and
// made here, by the feature that owns the session).
extern const Provider<TokenStorage> tokenStorageProvider;
