/*
 * Opens the terms dialog's two agreement links as a named markdown page through the router of the
 * object's provider container.
 */
#include "shared/widgets/user_term_dialog_state.h"

#include "shared/core/router.h"
#include "utils/logger.h"

UserTermDialogState::UserTermDialogState(QObject *parent)
    : QObject(parent)
{
}

void UserTermDialogState::openLink(const QString &link)
{
    QString title;
    if (link == QLatin1String("user_agreement"))
        title = QStringLiteral("用户使用协议");
    else if (link == QLatin1String("privacy_policy"))
        title = QStringLiteral("隐私政策");
    else
        return;
    // Reached only for a known link; without a container the problem is logged and nothing opens.
    ProviderContainer *container = ProviderContainer::of(this);
    if (!container) {
        appLog().w(QStringLiteral("[UserTermDialog] no provider container"));
        return;
    }
    // The page's result is of no interest; the dialog stays as it is.
    container->read(routerProvider)
        .pushNamed(QStringLiteral("markdown"), {}, {{QStringLiteral("name"), link}}, {{QStringLiteral("title"), title}});
}
