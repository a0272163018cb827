#include "shared/services/url_launcher.h"

#include "shared/services/toaster.h"
#include "utils/logger.h"

#include <QDesktopServices>

bool DesktopUrlLauncher::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

const Provider<UrlLauncher> urlLauncherProvider{"urlLauncherProvider", [](ProviderContainer &) {
    return std::shared_ptr<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}};

namespace {
// Strict parsing: a text with spaces or stray characters is refused rather than "repaired"
// into some other address.
QUrl parseWebUrl(const QString &text)
{
    if (text.isEmpty())
        return {};
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    if (url.host().isEmpty())
        return {};
    return url;
}
} // namespace

bool isValidWebUrl(const QString &text)
{
    return parseWebUrl(text).isValid();
}

bool launchExternalWebUrl(UrlLauncher &launcher, Toaster &toaster, const QString &text)
{
    const QUrl url = parseWebUrl(text);
    if (!url.isValid()) {
        appLog().w(QStringLiteral("[UrlLauncher] refused to open an address that is not an http(s) web address"));
        // With the address, so the user can open it another way.
        toaster.show(text.isEmpty() ? QStringLiteral("无法打开链接") : QStringLiteral("无法打开链接：") + text);
        return false;
    }
    const bool opened = launcher.openUrl(url);
    if (!opened)
        appLog().w(QStringLiteral("[UrlLauncher] the system could not open the browser"));
    return opened;
}

bool launchExternalWebUrl(ProviderContainer &container, const QString &text)
{
    return launchExternalWebUrl(container.read(urlLauncherProvider), container.read(toasterProvider), text);
}
