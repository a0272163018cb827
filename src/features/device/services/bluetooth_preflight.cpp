/*
 * Runs the adapter and scan-permission checks before device work, and shows the dialog that leads
 * to the system's Bluetooth settings. checkBluetooth reads the adapter state first and asks for
 * scan permissions only once the adapter is neither unauthorized nor off. Both functions guard the
 * object they were given with a QPointer, because it may be destroyed while a co_await is
 * suspended.
 */
#include "features/device/services/bluetooth_preflight.h"

#include "features/device/services/jieli_rcsp/jieli_rcsp_service.h"
#include "shared/core/provider_container.h"
#include "shared/services/dialog_service.h"
#include "shared/services/settings_launcher.h"

QCoro::Task<BluetoothCheck> checkBluetooth(JieliRcspService &service)
{
    // The service may be destroyed while getAdapterState is awaited; a dead service is answered as
    // off before its permission call would be made.
    QPointer<JieliRcspService> alive(&service);
    const BleAdapterState adapter = co_await service.getAdapterState();
    if (adapter == BleAdapterState::unauthorized)
        co_return BluetoothCheck::unauthorized;
    if (adapter == BleAdapterState::off || !alive)
        co_return BluetoothCheck::off;
    const BlePermissionStatus permission = co_await service.ensureScanPermissions();
    // Any status other than granted becomes refused.
    co_return permission == BlePermissionStatus::granted ? BluetoothCheck::ready : BluetoothCheck::refused;
}

QCoro::Task<> showBluetoothPermissionDialog(ProviderContainer &container)
{
    QPointer<ProviderContainer> alive(&container);
    ConfirmDialogArgs args;
    args.content = QStringLiteral("需要蓝牙权限才能使用该功能，请前往系统设置手动开启");
    args.confirmText = QStringLiteral("去设置");
    args.secondaryText = QStringLiteral("取消");
    const std::optional<bool> answer = co_await container.read(dialogServiceProvider).showConfirm(args);
    // Settings open only for a true answer while the container still lives; a dialog closed
    // without an answer gives no value and counts as cancel.
    if (answer.value_or(false) && alive)
        alive->read(settingsLauncherProvider).openBluetoothSettings();
}
