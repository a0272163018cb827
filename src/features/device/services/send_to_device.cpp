#include "features/device/services/send_to_device.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"
#include "shared/features/share/audio_download_service.h"
#include "shared/services/toaster.h"

#include <QPointer>
#include <QVariantMap>

QCoro::Task<> sendAudioToDevice(ProviderContainer &container, QString url, QString fileName,
                                std::function<bool()> wanted)
{
    QPointer<ProviderContainer> c(&container);
    QCoro::Task<ShareCopy> downloading = AudioDownloadService::downloadForShare(container, url, fileName);
    const ShareCopy copy = co_await downloading;
    if (!c || !wanted())
        co_return;
    if (!copy.path) {
        if (!copy.failureTold)
            c->read(toasterProvider).show(QStringLiteral("下载音频失败，请检查网络后重试"));
        co_return;
    }
    const QVariantMap args{{QStringLiteral("filePath"), *copy.path}, {QStringLiteral("fileName"), fileName}};
    [[maybe_unused]] auto opened = c->read(routerProvider).pushNamed(QStringLiteral("deviceSend"), args);
}
