#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

class DialogRequest;
class DialogService;
class QmlDialogService;

// The dialogs the host shows, oldest first: the open ones and those running their exit. Fed by
// the container's QmlDialogService; empty when the container has another DialogService.
class DialogHostState : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
public:
    enum Role { RequestRole = Qt::UserRole + 1 };

    explicit DialogHostState(QObject *parent = nullptr);
    ~DialogHostState() override;

    void classBegin() override {}
    void componentComplete() override;
    // Shows the dialogs of `service` (the QML host finds it through its provider container).
    void attach(std::shared_ptr<DialogService> service);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The dialog's exit has run: forget it.
    Q_INVOKABLE void release(DialogRequest *request);

private:
    void adopt(DialogRequest *request);

    std::shared_ptr<DialogService> m_service;
    QList<QPointer<DialogRequest>> m_requests;
};
