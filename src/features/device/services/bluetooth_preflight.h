#pragma once

#include <QCoro/QCoroTask>

class JieliRcspService;
class ProviderContainer;

// What the checks before scanning or talking to a loudspeaker found.
enum class BluetoothCheck {
    ready,        // adapter on and scanning allowed
    off,          // adapter off, or no adapter at all
    unauthorized, // the system refuses the app the adapter
    refused,      // scanning not allowed
};

// The one order of checks every device page runs: the adapter state, then the scan permission.
QCoro::Task<BluetoothCheck> checkBluetooth(JieliRcspService &service);

// "需要蓝牙权限…" with "去设置" (opens the system's Bluetooth settings where there are some) and
// "取消". Completes when the dialog is done.
QCoro::Task<> showBluetoothPermissionDialog(ProviderContainer &container);
