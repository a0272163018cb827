/*
 * Answers questions about this computer and its operating system. The host name comes from
 * QSysInfo everywhere. The product name and display version come from the Windows registry on
 * Windows and from QSysInfo elsewhere.
 */
#include "shared/services/system_description.h"

#include <QSysInfo>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QSettings>

namespace {
// A missing value gives an empty string.
QString currentVersionValue(const char *name)
{
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                  QSettings::NativeFormat);
    return key.value(QLatin1String(name)).toString();
}
} // namespace
#endif

QString PlatformSystemDescription::computerName() const
{
    return QSysInfo::machineHostName();
}

QString PlatformSystemDescription::productName() const
{
#ifdef Q_OS_WIN
    return currentVersionValue("ProductName");
#else
    return QSysInfo::prettyProductName();
#endif
}

QString PlatformSystemDescription::displayVersion() const
{
#ifdef Q_OS_WIN
    return currentVersionValue("DisplayVersion");
#else
    return QSysInfo::productVersion();
#endif
}

// Checked with qEnvironmentVariableIsSet first so that an unset variable and an empty one stay
// distinct.
std::optional<QString> PlatformSystemDescription::environment(const char *name) const
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}
