/*
 * Opens the system's Bluetooth settings through a fixed per-platform address, first holding back
 * the rest of the click burst. Where no address is known it returns false and opens nothing.
 */
#include "shared/services/settings_launcher.h"

#include "shared/services/press_bursts.h"

#include <QDesktopServices>
#include <QUrl>

bool SettingsLauncher::openBluetoothSettings()
{
    PressBursts::holdRestOfBurst();
    return openBluetoothSettingsOutside();
}

bool DesktopSettingsLauncher::openBluetoothSettingsOutside()
{
#if defined(Q_OS_WIN)
    return QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:bluetooth")));
#elif defined(Q_OS_MACOS)
    return QDesktopServices::openUrl(QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preferences.Bluetooth")));
#else
    return false;
#endif
}

// Each container gets a desktop launcher.
const Provider<SettingsLauncher> settingsLauncherProvider{"settingsLauncherProvider", [](ProviderContainer &) {
    return std::shared_ptr<SettingsLauncher>(std::make_shared<DesktopSettingsLauncher>());
}};
