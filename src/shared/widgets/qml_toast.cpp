/*
 * Forwards QML toast requests to the container's Toaster and exposes that Toaster as a model when
 * it is a ToastCenter; with no container, both show() overloads only log a warning with the text.
 */
#include "shared/widgets/qml_toast.h"

#include "shared/core/provider_container.h"
#include "shared/services/toast_center.h"
#include "utils/logger.h"

#include <QQmlEngine>

QmlToast::QmlToast(std::shared_ptr<Toaster> toaster, QObject *parent)
    : QObject(parent)
    , m_toaster(std::move(toaster))
{
    // CppOwnership stops the QML engine from deleting the model, which is the Toaster object held
    // by m_toaster.
    if (QObject *model = toasts())
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
}

QmlToast *QmlToast::create(QQmlEngine *engine, QJSEngine *)
{
    ProviderContainer *container = ProviderContainer::fromEngine(engine);
    return new QmlToast(container ? container->handle(toasterProvider) : nullptr);
}

void QmlToast::show(const QString &text)
{
    if (!m_toaster) {
        appLog().w(QStringLiteral("[Toast] no toaster: ") + text);
        return;
    }
    m_toaster->show(text);
}

void QmlToast::show(const QString &text, int durationMs)
{
    if (!m_toaster) {
        appLog().w(QStringLiteral("[Toast] no toaster: ") + text);
        return;
    }
    m_toaster->showFor(text, std::chrono::milliseconds(durationMs));
}

QAbstractItemModel *QmlToast::toasts() const
{
    // Null both for a missing Toaster and for any Toaster that is not a ToastCenter.
    return dynamic_cast<ToastCenter *>(m_toaster.get());
}
