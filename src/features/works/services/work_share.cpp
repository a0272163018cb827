#include "features/works/services/work_share.h"

#include "features/profile/models/work.h"
#include "shared/core/provider_container.h"
#include "shared/features/share/share_dialog.h"
#include "shared/providers/global_providers.h"
#include "shared/services/clock.h"

QCoro::Task<bool> saveWorkAudio(ProviderContainer &container, Work work)
{
    if (!work.hasAudio())
        co_return false;
    // The file name carries the local time of the save.
    const ShareableDubbing dubbing = ShareableDubbing::fromWork(work, container.read(clockProvider).now().toLocalTime());
    const bool saved = co_await ShareDialog::show(container, dubbing);
    co_return saved;
}
