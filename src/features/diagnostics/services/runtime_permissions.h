#pragma once

#include "shared/core/provider_container.h"

#include <QCoro/QCoroTask>
#include <QList>

enum class PermissionStatus { denied, granted, restricted, limited, permanentlyDenied, provisional };

// The platform's runtime permissions for Bluetooth scanning and connecting: one status per
// permission, asked in one request.
class RuntimePermissions {
public:
    virtual ~RuntimePermissions() = default;
    // The statuses of the scan and the connect permission.
    virtual QCoro::Task<QList<PermissionStatus>> requestBluetooth() = 0;
};

// Desktop systems manage Bluetooth access themselves: both are granted.
class DesktopRuntimePermissions final : public RuntimePermissions {
public:
    QCoro::Task<QList<PermissionStatus>> requestBluetooth() override;
};

extern const Provider<RuntimePermissions> runtimePermissionsProvider;
