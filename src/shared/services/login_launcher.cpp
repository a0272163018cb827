#include "shared/services/login_launcher.h"

#include "utils/logger.h"

void LoggingLoginLauncher::startLogin()
{
    appLog().d(QStringLiteral("[LoginLauncher] startLogin requested; no sign-in flow is installed"));
}

const Provider<LoginLauncher> loginLauncherProvider{"loginLauncherProvider", [](ProviderContainer &) {
    return std::shared_ptr<LoginLauncher>(std::make_shared<LoggingLoginLauncher>());
}};
