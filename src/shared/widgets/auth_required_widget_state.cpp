/*
 * Starts sign-in by reading the login launcher from the provider container that
 * ProviderContainer::of finds. With no container it logs a warning and does nothing.
 */
#include "shared/widgets/auth_required_widget_state.h"

#include "shared/core/provider_container.h"
#include "shared/services/login_launcher.h"
#include "utils/logger.h"

void AuthRequiredWidgetState::login()
{
    ProviderContainer *container = ProviderContainer::of(this, m_container);
    if (!container) {
        appLog().w(QStringLiteral("[AuthRequiredWidget] no provider container; cannot start the login"));
        return;
    }
    container->read(loginLauncherProvider).startLogin();
}
