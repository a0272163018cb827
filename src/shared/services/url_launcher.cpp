/*
 * Hands addresses to the system through QDesktopServices, first holding back the rest of the click
 * burst that asked for it. launchExternalWebUrl only passes on text that parseWebUrl turns into a
 * valid URL. Any other text is logged, shown in a toast and answered with false.
 */
#include "shared/services/url_launcher.h"

#include "shared/services/press_bursts.h"
#include "shared/services/toaster.h"
#include "utils/logger.h"

#include <QDesktopServices>

bool UrlLauncher::openUrl(const QUrl &url)
{
    PressBursts::holdRestOfBurst();
    return openOutside(url);
}

bool DesktopUrlLauncher::openOutside(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

const Provider<UrlLauncher> urlLauncherProvider{"urlLauncherProvider", [](ProviderContainer &) {
    return std::shared_ptr<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}};

bool launchExternalWebUrl(UrlLauncher &launcher, Toaster &toaster, const QString &text)
{
    const QUrl url = parseWebUrl(text);
    if (!url.isValid()) {
        appLog().w(QStringLiteral("[UrlLauncher] refused to open an address that is not an http(s) web address"));
        // With the address, so the user can open it another way.
        toaster.show(text.isEmpty() ? QStringLiteral("无法打开链接") : QStringLiteral("无法打开链接：") + text);
        return false;
    }
    // The result is the platform's answer; a failure is logged but shows no toast.
    const bool opened = launcher.openUrl(url);
    if (!opened)
        appLog().w(QStringLiteral("[UrlLauncher] the system could not open the browser"));
    return opened;
}

bool launchExternalWebUrl(ProviderContainer &container, const QString &text)
{
    // Takes the launcher and the toaster from the container's providers.
    return launchExternalWebUrl(container.read(urlLauncherProvider), container.read(toasterProvider), text);
}
