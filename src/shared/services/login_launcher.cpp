/*
 * Opens the login route through the router, unless the current location already belongs to the
 * sign-in flow.
 */
#include "shared/services/login_launcher.h"

#include "shared/core/router.h"
#include "utils/logger.h"

bool RouterLoginLauncher::isLoginRouteActive(const QString &location)
{
    // A substring match: any location that contains one of these parts counts, wherever in the
    // path it appears.
    return location.contains(QLatin1String("/login")) || location.contains(QLatin1String("/captcha"))
        || location.contains(QLatin1String("/bind-phone"));
}

void RouterLoginLauncher::startLogin()
{
    if (isLoginRouteActive(m_router.location())) {
        appLog().console(QStringLiteral("miravo"), QStringLiteral("[startLogin] skipped: login route already active"));
        return;
    }
    // What pushNamed returns is kept in a local and dropped; startLogin returns without waiting on
    // it.
    [[maybe_unused]] auto login = m_router.pushNamed(QStringLiteral("login"));
}

const Provider<LoginLauncher> loginLauncherProvider{"loginLauncherProvider", [](ProviderContainer &c) {
    return std::shared_ptr<LoginLauncher>(std::make_shared<RouterLoginLauncher>(c.read(routerProvider)));
}};
