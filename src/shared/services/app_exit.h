#pragma once

#include "shared/core/provider_container.h"

// Ends the application with an exit code.
class AppExit {
public:
    virtual ~AppExit() = default;
    virtual void exit(int code) = 0;
};

// Leaves the event loop with the code. Queued, so a call made before the loop runs still ends it.
class QtAppExit final : public AppExit {
public:
    void exit(int code) override;
};

extern const Provider<AppExit> appExitProvider;
