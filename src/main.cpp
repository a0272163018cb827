#include "config/app_config.h"
#include "main_common.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(MiravoPlugin)

int main(int argc, char *argv[])
{
    AppConfig::setEnv(AppConfig::builtEnv());
    return mainCommon(argc, argv);
}
