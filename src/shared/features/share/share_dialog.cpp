#include "shared/features/share/share_dialog.h"

#include "shared/core/provider_container.h"
#include "shared/features/share/audio_download_service.h"
#include "shared/services/url_launcher.h"

QCoro::Task<bool> ShareDialog::show(ProviderContainer &container, ShareableDubbing dubbing)
{
    QCoro::Task<bool> saved = AudioDownloadService::downloadToLocal(container, dubbing.audioUrl, dubbing.fileName);
    const bool ok = co_await saved;
    co_return ok;
}

QCoro::Task<bool> ShareDialog::openCustomerServiceChat(ProviderContainer &container, QString link)
{
    // Only web addresses reach the system: a link from the service must not open local things.
    if (link.isEmpty() || !isValidWebUrl(link))
        co_return false;
    co_return container.read(urlLauncherProvider).openUrl(QUrl(link));
}
