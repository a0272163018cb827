/*
 * Gives Qt's application version, or the build's configured version when Qt's is empty.
 */
#include "utils/platform_utils.h"

#include "build_config.h"

#include <QCoreApplication>

QString PlatformUtils::getAppVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(MIRAVO_VERSION) : version;
}
