/*
 * Asks the user to confirm signing out and, on confirmation, waits for the sign-out.
 */
#include "features/profile/dialogs/login_out_dialog.h"

#include "features/auth/providers/auth_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/services/dialog_service.h"
#include "shared/widgets/shared_dialogs.h"

QCoro::Task<> LoginOutDialog::show(ProviderContainer &container, WorkScopePtr page)
{
    AuthNotifier &auth = container.read(authProvider);
    // The outer optional is empty when `page` ended first. The inner one is the dialog's answer.
    const std::optional<std::optional<bool>> answer = co_await within(
        page, ConfirmDialog::show(container.read(dialogServiceProvider), QStringLiteral("确定要退出当前账号吗？"),
                                  QStringLiteral("确认退出"), QStringLiteral("提示"), QStringLiteral("取消")));
    // Only an explicit true signs out. A dismissal or false returns at once.
    if (!answer || *answer != true)
        co_return;
    // The pages follow the sign-in state; nothing else to show.
    co_await auth.logout();
}
