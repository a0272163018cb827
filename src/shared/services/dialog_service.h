#pragma once

#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct ConfirmDialogArgs {
    QString content;
    QString confirmText;
    QString title = QStringLiteral("提示");
    // When present, a second, declining button.
    std::optional<QString> secondaryText;

    // The confirm dialog's properties; "secondaryText" only when there is a second button.
    QVariantMap toMap() const;
};

// The download hint's answer when the user goes ahead with the download.
struct DownloadHintChoice {
    bool dontShowAgain = false;
};

// Closes exactly the loading dialog it was made for, once; copies share the dialog.
class LoadingDialogHandle {
public:
    // A handle of no dialog.
    LoadingDialogHandle() = default;
    explicit LoadingDialogHandle(std::function<void()> close);

    void close();
    bool isOpen() const;

private:
    struct State {
        std::function<void()> close;
        bool open = true;
    };
    std::shared_ptr<State> m_state;
};

// Opens the shared modal dialogs over the window and completes with the user's answer. An
// empty optional is "closed without an answer" (close icon, back request), distinct from false.
class DialogService {
public:
    virtual ~DialogService() = default;

    // A dialog over a blurred backdrop: `component` is the QML file of its content, which gets
    // `properties` and a `request` to close with. Completes with the value it closes with.
    virtual QCoro::Task<std::optional<QVariant>> showBlurDialog(QUrl component, QVariantMap properties) = 0;
    // The same with the back rule chosen: with `acceptsBack` false, back requests are refused
    // (server popups, a mandatory update). A tap outside never closes a dialog.
    virtual QCoro::Task<std::optional<QVariant>> showDialog(QUrl component, QVariantMap properties,
                                                            bool acceptsBack) = 0;
    virtual QCoro::Task<std::optional<bool>> showConfirm(ConfirmDialogArgs args) = 0;
    // The trimmed, non-empty name.
    virtual QCoro::Task<std::optional<QString>> showInput(QString initialName) = 0;
    // A value when the user chose to download.
    virtual QCoro::Task<std::optional<DownloadHintChoice>> showDownloadHint() = 0;
    // Shown until the handle closes it; back requests are refused.
    virtual LoadingDialogHandle showLoading(QString msg) = 0;
    // A blurred dialog that refuses back requests and stays until the handle closes it.
    virtual LoadingDialogHandle showHeldBlurDialog(QUrl component, QVariantMap properties) = 0;
    // True agreed, false refused. Back requests are refused.
    virtual QCoro::Task<std::optional<bool>> showUserTerms() = 0;
};

extern const Provider<DialogService> dialogServiceProvider;
