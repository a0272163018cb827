/*
 * Posts the coroutine's resumption to the application object's event loop, so it runs on a later
 * turn.
 */
#include "shared/core/completer.h"

#include <QCoreApplication>

void completer_detail::resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}
