/*
 * Defers QML callbacks to a later event-loop turn, merging repeated requests for the same owner
 * and function into one call with the latest arguments. Owners whose QML context is gone are
 * skipped.
 */
#include "shared/widgets/qml_later.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QDebug>

void QmlLater::call(QObject *owner, const QJSValue &fn, const QJSValue &arg1, const QJSValue &arg2)
{
    if (!owner || !fn.isCallable())
        return;
    QJSValueList args;
    for (const QJSValue &arg : {arg1, arg2}) {
        // Undefined arguments are dropped, so a call given one argument passes just that one.
        if (!arg.isUndefined())
            args.append(arg);
    }
    for (Pending &pending : m_pending) {
        if (pending.owner == owner && pending.fn.strictlyEquals(fn)) {
            pending.args = args;
            return;
        }
    }
    // Only the first pending entry queues runPending; later entries ride on that same queued run.
    if (m_pending.isEmpty())
        QMetaObject::invokeMethod(this, &QmlLater::runPending, Qt::QueuedConnection);
    m_pending.append({owner, fn, args});
}

bool QmlLater::ownerLives(const QObject *owner)
{
    if (!owner)
        return false;
    const QQmlContext *context = qmlContext(owner);
    return context && context->isValid();
}

void QmlLater::runPending()
{
    // Swapping the list out first means callbacks that schedule new calls start a fresh batch
    // rather than extend this one.
    const QList<Pending> due = std::exchange(m_pending, {});
    for (const Pending &pending : due) {
        if (!ownerLives(pending.owner))
            continue;
        QJSValue fn = pending.fn;
        const QJSValue result = fn.call(pending.args);
        // Said as the engine says a handler's error: where it happened, then what.
        if (result.isError())
            qWarning().noquote() << QStringLiteral("%1:%2: %3")
                                        .arg(result.property(QStringLiteral("fileName")).toString())
                                        .arg(result.property(QStringLiteral("lineNumber")).toInt())
                                        .arg(result.toString());
    }
}
