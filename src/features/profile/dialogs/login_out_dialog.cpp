#include "features/profile/dialogs/login_out_dialog.h"

#include "features/auth/providers/auth_notifier.h"
#include "shared/core/provider_container.h"
#include "shared/services/dialog_service.h"
#include "shared/widgets/shared_dialogs.h"

QCoro::Task<> LoginOutDialog::show(ProviderContainer &container, QPointer<QObject> context)
{
    QPointer<ProviderContainer> c(&container);
    const std::optional<bool> answer =
        co_await ConfirmDialog::show(container.read(dialogServiceProvider), QStringLiteral("确定要退出当前账号吗？"),
                                     QStringLiteral("确认退出"), QStringLiteral("提示"), QStringLiteral("取消"));
    if (answer != true || !context || !c)
        co_return;
    // The pages follow the sign-in state; nothing else to show.
    co_await c->read(authProvider).logout();
}
