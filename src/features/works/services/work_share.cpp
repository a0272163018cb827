/*
 * Turns a work into the share payload and saves its audio through the share dialog, stamping the
 * file name with the local time from the container's clock.
 */
#include "features/works/services/work_share.h"

#include "features/works/models/work.h"
#include "shared/core/provider_container.h"
#include "shared/features/share/share_dialog.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

ShareableDubbing shareableWork(const Work &work, const QDateTime &now)
{
    // A work without a param or without an audio link gives an empty link instead of failing.
    const QString audioUrl = work.param && work.param->audioUrl ? *work.param->audioUrl : QString();
    return {audioUrl, work.textPreview(), ShareableDubbing::buildDownloadFileName(work.name(), now)};
}

QCoro::Task<bool> saveWorkAudio(ProviderContainer &container, Work work)
{
    // Checked before the dialog opens, so a work without audio never shows it.
    if (!work.hasAudio())
        co_return false;
    // The file name carries the local time of the save.
    const ShareableDubbing dubbing = shareableWork(work, container.read(clockProvider).now().toLocalTime());
    const bool saved = co_await ShareDialog::show(container, dubbing);
    co_return saved;
}
