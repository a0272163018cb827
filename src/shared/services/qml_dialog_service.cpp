/*
 * Each dialog is a DialogRequest parented to the service and tracked in m_open until it finishes.
 * open pairs each request with a completer that the finished signal answers, and the show methods
 * await it and narrow the QVariant to their own types. Router signals keep every open request's
 * covered flag current and dismiss requests whose page has left the stacks. A request is deleted
 * after it finishes unless a host holds it, in which case its release does the deletion.
 */
#include "shared/services/qml_dialog_service.h"

#include "shared/core/router.h"

#include <QQmlEngine>

#include <algorithm>

DialogRequest::DialogRequest(QUrl component, Style style, bool acceptsBack, QVariantMap args, QObject *parent)
    : QObject(parent)
    , m_component(std::move(component))
    , m_style(style)
    , m_acceptsBack(acceptsBack)
    , m_args(std::move(args))
{
    // Keeps the QML engine from collecting a request handed to QML through requestOpened or
    // openRequests; the service or deleteLater owns it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void DialogRequest::setCovered(bool covered)
{
    // Emits only on a real change, so recomputing for every open dialog after each router event
    // causes no spurious notifications.
    if (covered == m_covered)
        return;
    m_covered = covered;
    Q_EMIT coveredChanged();
}

void DialogRequest::close(const QVariant &value)
{
    finish(value);
}

void DialogRequest::dismiss()
{
    finish(std::nullopt);
}

void DialogRequest::back()
{
    // Dialogs opened with acceptsBack false, such as the loading and user-terms dialogs, ignore
    // back requests.
    if (m_acceptsBack)
        finish(std::nullopt);
}

void DialogRequest::setHosted(bool hosted)
{
    m_hosted = hosted;
    // Deletes here only when the request is already closed; an open request the host drops is
    // deleted by finish instead.
    if (!m_hosted && !m_open)
        deleteLater();
}

void DialogRequest::release()
{
    setHosted(false);
}

void DialogRequest::finish(std::optional<QVariant> answer)
{
    // Only the first close counts, so finished is emitted once and later answers are ignored.
    if (!m_open)
        return;
    m_open = false;
    m_answer = std::move(answer);
    // Emitted before any deletion, so the handler in open can still read the answer from the
    // request.
    Q_EMIT finished();
    // Without a host nobody runs an exit animation; with one, the host releases it.
    if (!m_hosted)
        deleteLater();
}

QmlDialogService::QmlDialogService(std::shared_ptr<Router> router, QObject *parent)
    : QObject(parent)
    , m_router(std::move(router))
{
    if (m_router) {
        const auto cover = [this] {
            for (const QPointer<DialogRequest> &request : std::as_const(m_open)) {
                if (request)
                    request->setCovered(isCovered(*request));
            }
        };
        connect(m_router.get(), &Router::locationChanged, this, cover);
        connect(m_router.get(), &Router::rootStackChanged, this, cover);
        connect(m_router.get(), &Router::tabStackChanged, this, cover);
        // A question about a page that has gone answers nothing: it closes with it, instead of
        // waiting hidden for the next page at the same location.
        const auto closeOrphans = [this] {
            // Iterates over a copy because dismiss emits finished, and its handler removes the
            // request from m_open.
            const QList<QPointer<DialogRequest>> open = m_open;
            for (const QPointer<DialogRequest> &request : open) {
                // A dialog opened with no page below it (key 0) is never closed this way.
                if (request && request->isOpen() && request->openedOver() != 0
                    && !m_router->hasPage(request->openedOver()))
                    request->dismiss();
            }
        };
        connect(m_router.get(), &Router::rootStackChanged, this, closeOrphans);
        connect(m_router.get(), &Router::tabStackChanged, this, closeOrphans);
    }
}

QmlDialogService::~QmlDialogService() = default;

// For example, with the shell page at key 5 and tab 1's first page at key 12, both map to 5. A
// dialog opened over either then stays uncovered while any tab's first page is on top.
quint64 QmlDialogService::placeOf(quint64 pageKey) const
{
    // The shell's own page and the first page of each tab are one place: the shell, whatever tab
    // it shows.
    const QList<RoutePage> &root = m_router->rootStack();
    const auto shell = std::find_if(root.cbegin(), root.cend(), [](const RoutePage &page) { return page.isShell; });
    // With no shell in the root stack, every page is its own place.
    if (shell == root.cend())
        return pageKey;
    for (int tab = 0; tab < Router::tabCount; ++tab) {
        const QList<RoutePage> &stack = m_router->tabStack(tab);
        if (!stack.isEmpty() && stack.first().key == pageKey)
            return shell->key;
    }
    return pageKey;
}

bool QmlDialogService::isCovered(const DialogRequest &request) const
{
    // Without a page key, the location strings are compared, and any change of location covers the
    // dialog.
    if (request.openedOver() == 0)
        return request.openedAt() != m_router->location();
    const RoutePage *top = m_router->topPage();
    // An empty router with no top page counts as covering.
    return !top || placeOf(top->key) != placeOf(request.openedOver());
}

QUrl QmlDialogService::dialogUrl(const char *qmlFile)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Miravo/shared/widgets/") + QLatin1String(qmlFile));
}

QList<DialogRequest *> QmlDialogService::openRequests() const
{
    QList<DialogRequest *> open;
    // Skips requests already deleted and those that are closed but still listed.
    for (const QPointer<DialogRequest> &request : m_open) {
        if (request && request->isOpen())
            open.append(request.data());
    }
    return open;
}

QmlDialogService::Opened QmlDialogService::open(const QUrl &component, DialogRequest::Style style,
                                                bool acceptsBack, QVariantMap args)
{
    // Parented to the service, so requests still alive are deleted with it.
    auto *request = new DialogRequest(component, style, acceptsBack, std::move(args), this);
    // The waiting caller resumes from the event loop, never inside the QML handler that closed
    // the dialog.
    auto answer = Completer<std::optional<QVariant>>::create();
    m_open.append(request);
    connect(request, &DialogRequest::finished, this, [this, request, answer] {
        // Removed before the completer runs, so the list no longer holds the request once the
        // caller resumes.
        m_open.removeAll(request);
        answer->complete(request->answer());
    });
    if (m_router) {
        request->setOpenedAt(m_router->location());
        const RoutePage *top = m_router->topPage();
        request->setOpenedOver(top ? top->key : 0);
        // Newest first: the top dialog sees the back request; a covered one leaves it to the page.
        m_router->addBackInterceptor(request, [request] {
            // Returning false passes the back request on to the next interceptor or the page.
            if (!request->isOpen() || request->covered())
                return false;
            request->back();
            return true;
        });
    }
    // The host connects here to display the request.
    Q_EMIT requestOpened(request);
    return {request, answer};
}

QCoro::Task<std::optional<QVariant>> QmlDialogService::showBlurDialog(QUrl component, QVariantMap properties)
{
    return open(component, DialogRequest::Style::Blurred, true, std::move(properties)).answer->wait();
}

QCoro::Task<std::optional<QVariant>> QmlDialogService::showDialog(QUrl component, QVariantMap properties,
                                                                  bool acceptsBack)
{
    return open(component, DialogRequest::Style::Blurred, acceptsBack, std::move(properties)).answer->wait();
}

QCoro::Task<std::optional<bool>> QmlDialogService::showConfirm(ConfirmDialogArgs args)
{
    QCoro::Task<std::optional<QVariant>> closed =
        open(dialogUrl("ConfirmDialog.qml"), DialogRequest::Style::Blurred, true, args.toMap()).answer->wait();
    const std::optional<QVariant> answer = co_await closed;
    // Any answer that is not a bool, such as a dismissal or a text, counts as no answer.
    if (!answer || answer->typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<std::optional<QString>> QmlDialogService::showInput(QString initialName)
{
    QVariantMap args;
    args.insert(QStringLiteral("initialName"), initialName);
    QCoro::Task<std::optional<QVariant>> closed =
        open(dialogUrl("InputDialog.qml"), DialogRequest::Style::Blurred, true, args).answer->wait();
    const std::optional<QVariant> answer = co_await closed;
    // The name is trimmed, so a dismissal, an empty answer or "   " all give none.
    const QString name = answer ? answer->toString().trimmed() : QString();
    if (name.isEmpty())
        co_return std::nullopt;
    co_return name;
}

QCoro::Task<std::optional<DownloadHintChoice>> QmlDialogService::showDownloadHint()
{
    QCoro::Task<std::optional<QVariant>> closed =
        open(dialogUrl("DownloadHintDialog.qml"), DialogRequest::Style::Blurred, true, {}).answer->wait();
    const std::optional<QVariant> answer = co_await closed;
    if (!answer || answer->typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return DownloadHintChoice{answer->toBool()};
}

LoadingDialogHandle QmlDialogService::showLoading(QString msg)
{
    // A modal dialog that ignores back requests. The handle's QPointer makes a call after the
    // request has gone do nothing.
    QPointer<DialogRequest> request = open(dialogUrl("LoadingDialog.qml"), DialogRequest::Style::Modal, false,
                                           {{QStringLiteral("msg"), msg}})
                                          .request;
    return LoadingDialogHandle([request] {
        if (request)
            request->dismiss();
    });
}

LoadingDialogHandle QmlDialogService::showHeldBlurDialog(QUrl component, QVariantMap properties)
{
    // Back requests are ignored, so it closes only through the handle or its own QML.
    QPointer<DialogRequest> request =
        open(std::move(component), DialogRequest::Style::Blurred, false, std::move(properties)).request;
    return LoadingDialogHandle([request] {
        if (request)
            request->dismiss();
    });
}

QCoro::Task<std::optional<bool>> QmlDialogService::showUserTerms()
{
    QCoro::Task<std::optional<QVariant>> closed =
        open(dialogUrl("UserTermDialog.qml"), DialogRequest::Style::Modal, false, {}).answer->wait();
    const std::optional<QVariant> answer = co_await closed;
    if (!answer || answer->typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return answer->toBool();
}
