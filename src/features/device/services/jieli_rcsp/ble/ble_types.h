#pragma once

#include <QString>

#include <optional>

// A loudspeaker seen by a scan. Two values are the same device when their ids are equal.
struct BleDevice {
    // The central's identifier of the remote device (what connect needs).
    QString id;
    // Address from the manufacturer data, "AA:BB:CC:DD:EE:FF".
    std::optional<QString> mac;
    // 0x05D6 when the advertisement carries manufacturer data of that company.
    std::optional<int> vid;
    std::optional<int> pid;
    // Advertised name; never empty for a device a scan delivers.
    QString name;
    int rssi = 0;

    // "BleDevice(id: …, name: …, rssi: …)"
    QString toString() const;

    friend bool operator==(const BleDevice &a, const BleDevice &b) { return a.id == b.id; }
};

enum class BleConnectionState { disconnected, connecting, connected, disconnecting };
enum class BleAdapterState { on, off, unauthorized };
enum class BlePermissionStatus { granted };

// "BleConnectionState.connected" and so on, as log lines write enumeration values.
QString enumText(BleConnectionState state);
QString enumText(BleAdapterState state);
QString enumText(BlePermissionStatus status);
