/*
 * Routes to the named home page through the router of the container found for this object; with no
 * container, the action does nothing.
 */
#include "shared/pages/error_page_state.h"

#include "shared/core/provider_container.h"
#include "shared/core/router.h"

void ErrorPageState::goHome()
{
    if (ProviderContainer *container = ProviderContainer::of(this))
        container->read(routerProvider).goNamed(QStringLiteral("home"));
}
