#pragma once

#include "shared/core/completer.h"
#include "shared/services/dialog_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class Router;

// One open dialog as the dialog host shows it. Closes once: with an answer (`close`), without
// one (`dismiss`), or through a back request when the dialog accepts those.
class DialogRequest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Dialogs are opened through the DialogService")
    Q_PROPERTY(QUrl component READ component CONSTANT)
    Q_PROPERTY(bool blurred READ blurred CONSTANT)
    Q_PROPERTY(QVariantMap args READ args CONSTANT)
    Q_PROPERTY(bool open READ isOpen NOTIFY finished)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged)
public:
    enum class Style { Blurred, Modal };

    DialogRequest(QUrl component, Style style, bool acceptsBack, QVariantMap args, QObject *parent = nullptr);

    QUrl component() const { return m_component; }
    bool blurred() const { return m_style == Style::Blurred; }
    bool acceptsBack() const { return m_acceptsBack; }
    QVariantMap args() const { return m_args; }
    bool isOpen() const { return m_open; }
    // A page pushed over the one the dialog opened over covers it until it is popped; a dialog
    // over the shell stays shown across tab switches.
    bool covered() const { return m_covered; }
    void setCovered(bool covered);
    // The router location the dialog opened over.
    QString openedAt() const { return m_openedAt; }
    void setOpenedAt(const QString &location) { m_openedAt = location; }
    // The key of the page the dialog opened over (0: none); the dialog goes when that page goes.
    quint64 openedOver() const { return m_openedOver; }
    void setOpenedOver(quint64 pageKey) { m_openedOver = pageKey; }
    // Set once closed: the value, or none.
    const std::optional<QVariant> &answer() const { return m_answer; }

    Q_INVOKABLE void close(const QVariant &value);
    Q_INVOKABLE void dismiss();
    // Esc, Alt+Left, the mouse back button: closes without an answer where accepted.
    Q_INVOKABLE void back();

    // The host shows the dialog and deletes the request with `release` once its exit has run.
    void setHosted(bool hosted);
    Q_INVOKABLE void release();

Q_SIGNALS:
    void finished();
    void coveredChanged();

private:
    void finish(std::optional<QVariant> answer);

    QUrl m_component;
    Style m_style;
    bool m_acceptsBack;
    QVariantMap m_args;
    bool m_open = true;
    bool m_covered = false;
    bool m_hosted = false;
    QString m_openedAt;
    quint64 m_openedOver = 0;
    std::optional<QVariant> m_answer;
};

// The dialogs of the window: each `show` opens a request that the QML dialog host displays.
// With a router, an open dialog takes back requests before the pages and is covered while a
// page lies over the one it opened over.
class QmlDialogService final : public QObject, public DialogService {
    Q_OBJECT
public:
    explicit QmlDialogService(std::shared_ptr<Router> router, QObject *parent = nullptr);
    ~QmlDialogService() override;

    QCoro::Task<std::optional<QVariant>> showBlurDialog(QUrl component, QVariantMap properties) override;
    QCoro::Task<std::optional<QVariant>> showDialog(QUrl component, QVariantMap properties, bool acceptsBack) override;
    QCoro::Task<std::optional<bool>> showConfirm(ConfirmDialogArgs args) override;
    QCoro::Task<std::optional<QString>> showInput(QString initialName) override;
    QCoro::Task<std::optional<DownloadHintChoice>> showDownloadHint() override;
    LoadingDialogHandle showLoading(QString msg) override;
    LoadingDialogHandle showHeldBlurDialog(QUrl component, QVariantMap properties) override;
    QCoro::Task<std::optional<bool>> showUserTerms() override;

    // Open dialogs, oldest first.
    QList<DialogRequest *> openRequests() const;

    static QUrl dialogUrl(const char *qmlFile);

Q_SIGNALS:
    void requestOpened(DialogRequest *request);

private:
    struct Opened {
        DialogRequest *request;
        std::shared_ptr<Completer<std::optional<QVariant>>> answer;
    };
    Opened open(const QUrl &component, DialogRequest::Style style, bool acceptsBack, QVariantMap args);
    // Where a page is seen: the shell for its own page and each tab's first page, else the page.
    quint64 placeOf(quint64 pageKey) const;
    bool isCovered(const DialogRequest &request) const;

    std::shared_ptr<Router> m_router;
    QList<QPointer<DialogRequest>> m_open;
};
