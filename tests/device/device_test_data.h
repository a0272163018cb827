#pragma once

#include <QString>

// The account and the endpoint the device page tests share.
inline const QString kUser = QStringLiteral("u13800000000");
inline const QString kBindingsPath = QStringLiteral("/api/v1/device-bindings");
