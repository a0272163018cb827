#pragma once

#include "shared/core/work_scope.h"
#include "shared/popup/popup_info.h"
#include "shared/services/qml_dialog_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DialogService;
class ProviderContainer;

class PopupDialog {
public:
    // Shows one popup; neither back nor a tap outside closes it. Completes when it closed.
    static QCoro::Task<> showPopup(DialogService &dialogs, PopupInfo popup);
};

// One popup on screen: its picture, the close icon, the optional button, and its action.
class PopupDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap popup READ popupMap WRITE setPopupMap NOTIFY stateChanged)
    Q_PROPERTY(DialogRequest *request READ request WRITE setRequest NOTIFY stateChanged)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY stateChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
public:
    explicit PopupDialogState(QObject *parent = nullptr);
    ~PopupDialogState() override;

    void setContainer(ProviderContainer *container) { m_container = container; }
    // Tests close through this instead of a dialog request.
    void setCloser(std::function<void()> closer) { m_closer = std::move(closer); }

    QVariantMap popupMap() const;
    void setPopupMap(const QVariantMap &map);
    void setPopup(const PopupInfo &popup);
    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);

    // The picture's address when it is a web address; empty shows the logo instead.
    QString imageUrl() const;
    QString buttonText() const { return m_popup.buttonText; }
    bool running() const { return m_running; }

    // The close icon. The action's work ends with it: what it still waits for does nothing.
    Q_INVOKABLE void close();
    // The button, or the picture when there is no button.
    Q_INVOKABLE void runAction();
    QCoro::Task<> handleAction();

Q_SIGNALS:
    void stateChanged();

private:
    ProviderContainer *container() const;
    QCoro::Task<> jumpPage(const QString &location);
    void miniProgramRefused(const QString &what);

    QPointer<ProviderContainer> m_container;
    QPointer<DialogRequest> m_request;
    std::function<void()> m_closer;
    // The action's work: ends when the popup closes, by its icon, its action's end or its request.
    WorkScopePtr m_work = WorkScope::create(QStringLiteral("popup"));
    PopupInfo m_popup;
    bool m_running = false;
};
