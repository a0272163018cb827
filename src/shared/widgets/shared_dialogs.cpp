/*
 * Thin named wrappers over DialogService: most pass their arguments on. The download hint and
 * terms dialogs turn the service's optional answers into a plain yes or no, and act on the
 * preferences or the application exit.
 */
#include "shared/widgets/shared_dialogs.h"

#include "shared/services/app_exit.h"
#include "shared/services/app_preferences.h"
#include "utils/logger.h"

QCoro::Task<std::optional<QVariant>> showBlurDialog(DialogService &dialogs, QUrl component, QVariantMap properties)
{
    return dialogs.showBlurDialog(std::move(component), std::move(properties));
}

QCoro::Task<std::optional<bool>> ConfirmDialog::show(DialogService &dialogs, QString content, QString confirmText,
                                                     QString title, std::optional<QString> secondaryText)
{
    return dialogs.showConfirm({std::move(content), std::move(confirmText), std::move(title), std::move(secondaryText)});
}

QCoro::Task<std::optional<QString>> InputDialog::show(DialogService &dialogs, QString initialName)
{
    return dialogs.showInput(std::move(initialName));
}

QCoro::Task<bool> DownloadHintDialog::show(DialogService &dialogs, AppPreferences &preferences)
{
    // A stored dismissal skips the dialog entirely and answers go ahead.
    if (preferences.downloadHintDismissed())
        co_return true;
    const std::optional<DownloadHintChoice> choice = co_await dialogs.showDownloadHint();
    // No choice means the dialog was closed without an answer: the download does not go ahead and
    // nothing is stored.
    if (!choice)
        co_return false;
    if (choice->dontShowAgain)
        preferences.setDownloadHintDismissed(true);
    co_return true;
}

LoadingDialogHandle LoadingDialog::show(DialogService &dialogs, QString msg)
{
    return dialogs.showLoading(std::move(msg));
}

QCoro::Task<bool> UserTermDialog::show(DialogService &dialogs)
{
    const std::optional<bool> agreed = co_await dialogs.showUserTerms();
    // A dialog closed without an answer counts as a refusal.
    co_return agreed.value_or(false);
}

QCoro::Task<bool> UserTermDialog::requireConsent(DialogService &dialogs, AppExit &exit)
{
    // Not awaited inside the condition: g++ 12 miscompiles `if (co_await task)` here, and the
    // dialog's answer then resumed a frame that was no longer waiting (a crash).
    const bool agreed = co_await show(dialogs);
    if (agreed)
        co_return true;
    appLog().i(QStringLiteral("[UserTermDialog] terms refused, closing the application"));
    // Exits with code 0; the false still reaches the awaiting caller, which must not carry on as
    // if consent were given.
    exit.exit(0);
    co_return false;
}
