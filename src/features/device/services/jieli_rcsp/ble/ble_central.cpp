/*
 * Gives each adapter state its text, in the form of the type name, a dot and the enumerator.
 */
#include "features/device/services/jieli_rcsp/ble/ble_central.h"

QString enumText(BleCentralAdapterState state)
{
    switch (state) {
    case BleCentralAdapterState::unknown:
        return QStringLiteral("BleCentralAdapterState.unknown");
    case BleCentralAdapterState::unavailable:
        return QStringLiteral("BleCentralAdapterState.unavailable");
    case BleCentralAdapterState::unauthorized:
        return QStringLiteral("BleCentralAdapterState.unauthorized");
    case BleCentralAdapterState::turningOn:
        return QStringLiteral("BleCentralAdapterState.turningOn");
    case BleCentralAdapterState::on:
        return QStringLiteral("BleCentralAdapterState.on");
    case BleCentralAdapterState::turningOff:
        return QStringLiteral("BleCentralAdapterState.turningOff");
    case BleCentralAdapterState::off:
        return QStringLiteral("BleCentralAdapterState.off");
    }
    // Reached only for a value outside the enumerators, such as one cast from an int; it gives an
    // empty string.
    return {};
}
