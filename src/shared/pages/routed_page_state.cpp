/*
 * Once QML finishes building the state, it looks up the provider container and binds the state to
 * the page on top.
 */
#include "shared/pages/routed_page_state.h"

#include "utils/logger.h"

RoutedPageState::RoutedPageState(QObject *parent) : PageState(parent) {}

void RoutedPageState::componentComplete()
{
    setContainer(ProviderContainer::of(this, container()));
    if (!container()) {
        appLog().w(QStringLiteral("[Page] no provider container"));
        return;
    }
    attach();
}
