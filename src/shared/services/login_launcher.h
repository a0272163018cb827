#pragma once

#include "shared/core/provider_container.h"

#include <QString>

class Router;

// The one entry into the sign-in flow for places that need a signed-in user (the signed-out
// placeholder, the shell's tabs, the error reactions, the editor's save action).
class LoginLauncher {
public:
    virtual ~LoginLauncher() = default;
    virtual void startLogin() = 0;
};

// Opens the login page over the current page, unless a page of the sign-in flow is already
// showing: then only a console line is written, so repeated calls never stack login pages.
class RouterLoginLauncher final : public LoginLauncher {
public:
    // The router is made before the launcher and outlives it in the container.
    explicit RouterLoginLauncher(Router &router) : m_router(router) {}

    void startLogin() override;

    // True when the location contains "/login", "/captcha" or "/bind-phone".
    static bool isLoginRouteActive(const QString &location);

private:
    Router &m_router;
};

extern const Provider<LoginLauncher> loginLauncherProvider;
