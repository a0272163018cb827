#pragma once

#include "shared/core/provider_container.h"

// The one entry into the sign-in flow for places that need a signed-in user (the signed-out
// placeholder, the shell's tabs, the error reactions). The sign-in feature provides the real
// launcher; until then the default only writes a debug line.
class LoginLauncher {
public:
    virtual ~LoginLauncher() = default;
    virtual void startLogin() = 0;
};

// Stand-in for builds without the sign-in flow: the request is logged and nothing opens.
class LoggingLoginLauncher final : public LoginLauncher {
public:
    void startLogin() override;
};

extern const Provider<LoginLauncher> loginLauncherProvider;
