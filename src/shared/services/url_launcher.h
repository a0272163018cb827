#pragma once

#include "shared/core/provider_container.h"
#include "utils/web_url.h"

#include <QString>
#include <QUrl>

class Toaster;

// Hands an address to the system (the default browser for web addresses).
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // The platform's answer: false when nothing could open the address. It goes outside the
    // application: the rest of the burst of clicks that asked for it reaches nothing.
    bool openUrl(const QUrl &url);

private:
    virtual bool openOutside(const QUrl &url) = 0;
};

class DesktopUrlLauncher final : public UrlLauncher {
    bool openOutside(const QUrl &url) override;
};

extern const Provider<UrlLauncher> urlLauncherProvider;

// Opens a web address in the system browser. A text that isValidWebUrl refuses is not handed
// over and shows the toast "无法打开链接：" with the text. Gives whether the browser was opened.
bool launchExternalWebUrl(UrlLauncher &launcher, Toaster &toaster, const QString &text);
bool launchExternalWebUrl(ProviderContainer &container, const QString &text);
