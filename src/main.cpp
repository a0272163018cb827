/*
 * Sets the built-in environment before anything else, then runs the common start, adding the dev
 * tools' hooks when they are compiled in.
 */
#include "config/app_config.h"
#include "main_common.h"

#include <QtQml/qqmlextensionplugin.h>

#ifdef MIRAVO_DEV_TOOLS
#include "devsim/dev_tools.h"
#endif

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

int main(int argc, char *argv[])
{
    AppConfig::setEnv(AppConfig::builtEnv());
#ifdef MIRAVO_DEV_TOOLS
    return mainCommon(argc, argv, DevTools::entryHooks());
#else
    return mainCommon(argc, argv);
#endif
}
