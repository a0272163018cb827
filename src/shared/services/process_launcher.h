#pragma once

#include "shared/core/provider_container.h"

#include <QString>

// Starts a program as a process of its own (the update installer).
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` without arguments; false with the reason in *error when it could not.
    virtual bool startDetached(const QString &program, QString *error) = 0;
};

class DesktopProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, QString *error) override;
};

extern const Provider<ProcessLauncher> processLauncherProvider;
