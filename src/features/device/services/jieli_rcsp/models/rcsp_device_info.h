#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Storage kinds the loudspeaker reports support for (GetTargetInfo attribute 0x04).
struct DeviceCapabilities {
    bool usb = false;
    bool sd = false;
    bool spare = false;

    // "Capabilities(USB, SD)"
    QString toString() const;

    friend bool operator==(const DeviceCapabilities &, const DeviceCapabilities &) = default;
};

// The loudspeaker's identity, read from the GetTargetInfo reply during the handshake; the UUID
// is added afterwards with copyWith.
struct RcspDeviceInfo {
    std::optional<QString> protocol;      // "V1.2"
    int attribute6 = 0;                   // SDK type
    quint32 attribute4 = 0;
    int vid = 0;
    int pid = 0;
    int uid = 0;
    std::optional<QString> address2;      // "AA:BB:CC:DD:EE:FF"
    std::optional<QString> address17;
    bool flag17 = false;                  // BLE only
    int maxMtu = 20;
    std::optional<QByteArray> attribute11; // raw key bytes; only their count is ever shown
    DeviceCapabilities capabilities;
    int versionCode = 0;                  // major byte * 256 + minor byte
    std::optional<QString> version;       // "V_1.2.3.4"
    std::optional<QString> uuid;          // "01 02 ... 10", upper-case hex

    RcspDeviceInfo copyWith(const std::optional<QString> &uuid) const;

    // Log form: "DeviceInfo(vid=0x5d6, pid=0x3e8, uid=0x1, protocol=V1.0, maxMtu=...)".
    QString toString() const;

    friend bool operator==(const RcspDeviceInfo &, const RcspDeviceInfo &) = default;
};
