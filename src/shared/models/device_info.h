#pragma once

#include <QString>

// The description of this computer and build that every request carries in its headers.
// One shared instance for the whole run: created empty at start and filled by the boot
// sequence, so later readers see the filled values.
struct DeviceInfo {
    QString osVersion;
    QString manufacturer;
    QString model;
    QString deviceName;
    QString productName;
    bool isEmulator = false;
    bool isRooted = false;
    bool hasProxy = false;
    QString appVersion;

    friend bool operator==(const DeviceInfo &, const DeviceInfo &) = default;
};
