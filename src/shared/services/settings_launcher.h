#pragma once

#include "shared/core/provider_container.h"

// Opens a settings page of the system. The addresses are fixed per platform, never built from
// input.
class SettingsLauncher {
public:
    virtual ~SettingsLauncher() = default;
    // The system's Bluetooth settings; false where the platform has no such page to open (Linux
    // desktops differ too much), and then nothing happens.
    virtual bool openBluetoothSettings() = 0;
};

class DesktopSettingsLauncher final : public SettingsLauncher {
public:
    bool openBluetoothSettings() override;
};

extern const Provider<SettingsLauncher> settingsLauncherProvider;
