/*
 * Waits for the share download under the owner's scope. It then either reports a failure the
 * download has not already reported, or opens the device-send route with the copy's path and the
 * given name.
 */
#include "features/device/services/send_to_device.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/features/share/audio_download_service.h"
#include "shared/services/toaster.h"

#include <QVariantMap>

QCoro::Task<> sendAudioToDevice(ProviderContainer &container, QString url, QString fileName, WorkScopePtr owner)
{
    QCoro::Task<ShareCopy> downloading = AudioDownloadService::downloadForShare(container, url, fileName);
    const std::optional<ShareCopy> copy = co_await within(owner, std::move(downloading));
    // No value means the owner's scope ended first, so nothing more is shown.
    if (!copy)
        co_return;
    if (!copy->path) {
        if (!copy->failureTold)
            container.read(toasterProvider).show(QStringLiteral("下载音频失败，请检查网络后重试"));
        co_return;
    }
    const QVariantMap args{{QStringLiteral("filePath"), *copy->path}, {QStringLiteral("fileName"), fileName}};
    // The result of the push is not used; the task ends once the route is requested.
    [[maybe_unused]] auto opened = container.read(routerProvider).pushNamed(QStringLiteral("deviceSend"), args);
}
