#pragma once

#include "shared/services/dialog_service.h"

class AppExit;
class AppPreferences;

// The shared dialogs by name. The services passed in must outlive the returned tasks (they are
// the container's, which lives for the run).

// A dialog with its own QML content over the blurred backdrop.
QCoro::Task<std::optional<QVariant>> showBlurDialog(DialogService &dialogs, QUrl component,
                                                    QVariantMap properties = {});

class ConfirmDialog {
public:
    // True: the confirming button; false: the declining one (only with `secondaryText`);
    // none: the close icon or a back request.
    static QCoro::Task<std::optional<bool>> show(DialogService &dialogs, QString content, QString confirmText,
                                                 QString title = QStringLiteral("提示"),
                                                 std::optional<QString> secondaryText = std::nullopt);
};

class InputDialog {
public:
    // The trimmed, non-empty name of a work, or none when cancelled.
    static QCoro::Task<std::optional<QString>> show(DialogService &dialogs, QString initialName);
};

class DownloadHintDialog {
public:
    // True: go ahead with the download. Answers true at once, without a dialog, once the user
    // asked not to be reminded again; that choice is stored only with "确认下载".
    static QCoro::Task<bool> show(DialogService &dialogs, AppPreferences &preferences);
};

class LoadingDialog {
public:
    // Returns at once; the caller closes the dialog with the handle when its work has ended.
    static LoadingDialogHandle show(DialogService &dialogs, QString msg = QStringLiteral("加载中..."));
};

class UserTermDialog {
public:
    // True: agreed; false: refused (or closed without an answer).
    static QCoro::Task<bool> show(DialogService &dialogs);
    // Asks for consent; a refusal ends the application through `exit` and answers false.
    static QCoro::Task<bool> requireConsent(DialogService &dialogs, AppExit &exit);
};
