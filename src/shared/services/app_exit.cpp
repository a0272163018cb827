/*
 * Logs the exit code, then asks the running application to leave its event loop with that code;
 * with no application instance the call only logs.
 */
#include "shared/services/app_exit.h"

#include "utils/logger.h"

#include <QCoreApplication>
#include <QMetaObject>

void QtAppExit::exit(int code)
{
    appLog().i(QStringLiteral("[AppExit] exit ") + QString::number(code));
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

const Provider<AppExit> appExitProvider{"appExitProvider", [](ProviderContainer &) -> std::shared_ptr<AppExit> {
    return std::make_shared<QtAppExit>();
}};
