#include "features/works/services/work_share.h"

#include "features/profile/models/work.h"
#include "shared/services/url_launcher.h"

void saveWorkAudio(ProviderContainer &container, const Work &work)
{
    if (!work.hasAudio())
        return;
    launchExternalWebUrl(container, work.param->audioUrl.value_or(QString()));
}
