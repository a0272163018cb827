/*
 * Starts a program as its own detached process with no arguments, handing back the reason when the
 * start fails.
 */
#include "shared/services/process_launcher.h"

#include <QProcess>

const Provider<ProcessLauncher> processLauncherProvider{"processLauncherProvider", [](ProviderContainer &) {
    return std::shared_ptr<ProcessLauncher>(std::make_shared<DesktopProcessLauncher>());
}};

bool DesktopProcessLauncher::startDetached(const QString &program, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({});
    if (process.startDetached())
        return true;
    // error may be null, and the reason is then dropped.
    if (error)
        *error = process.errorString();
    return false;
}
