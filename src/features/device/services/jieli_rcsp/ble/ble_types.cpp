/*
 * Turns BLE values into text for log lines. BleDevice::toString prints id, name and rssi. Each
 * enumText overload maps an enumerator to its enum's name, a dot and the value's name.
 */
#include "features/device/services/jieli_rcsp/ble/ble_types.h"

QString BleDevice::toString() const
{
    return QStringLiteral("BleDevice(id: %1, name: %2, rssi: %3)").arg(id, name).arg(rssi);
}

QString enumText(BleConnectionState state)
{
    switch (state) {
    case BleConnectionState::disconnected:
        return QStringLiteral("BleConnectionState.disconnected");
    case BleConnectionState::connecting:
        return QStringLiteral("BleConnectionState.connecting");
    case BleConnectionState::connected:
        return QStringLiteral("BleConnectionState.connected");
    case BleConnectionState::disconnecting:
        return QStringLiteral("BleConnectionState.disconnecting");
    }
    // Only a value outside the listed enumerators, such as one made by a cast, gets here; it
    // yields an empty QString.
    return {};
}

QString enumText(BleAdapterState state)
{
    switch (state) {
    case BleAdapterState::on:
        return QStringLiteral("BleAdapterState.on");
    case BleAdapterState::off:
        return QStringLiteral("BleAdapterState.off");
    case BleAdapterState::unauthorized:
        return QStringLiteral("BleAdapterState.unauthorized");
    }
    return {};
}

QString enumText(BlePermissionStatus status)
{
    switch (status) {
    case BlePermissionStatus::granted:
        return QStringLiteral("BlePermissionStatus.granted");
    }
    return {};
}
