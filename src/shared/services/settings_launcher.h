#pragma once

#include "shared/core/provider_container.h"

// Opens a settings page of the system. The addresses are fixed per platform, never built from
// input.
class SettingsLauncher {
public:
    virtual ~SettingsLauncher() = default;
    // The system's Bluetooth settings; false where the platform has no such page to open (Linux
    // desktops differ too much), and then nothing happens. As every opening outside the
    // application, the rest of the burst of clicks that asked for it reaches nothing.
    bool openBluetoothSettings();

private:
    virtual bool openBluetoothSettingsOutside() = 0;
};

class DesktopSettingsLauncher final : public SettingsLauncher {
    bool openBluetoothSettingsOutside() override;
};

extern const Provider<SettingsLauncher> settingsLauncherProvider;
