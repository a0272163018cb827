/*
 * On desktop every Bluetooth request completes at once with two granted statuses, scan then
 * connect, handed out through the RuntimePermissions interface.
 */
#include "features/diagnostics/services/runtime_permissions.h"

QCoro::Task<QList<PermissionStatus>> DesktopRuntimePermissions::requestBluetooth()
{
    co_return QList<PermissionStatus>{PermissionStatus::granted, PermissionStatus::granted};
}

const Provider<RuntimePermissions> runtimePermissionsProvider{"runtimePermissionsProvider", [](ProviderContainer &) {
    return std::shared_ptr<RuntimePermissions>(std::make_shared<DesktopRuntimePermissions>());
}};
