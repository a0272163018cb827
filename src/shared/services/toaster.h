#pragma once

#include "shared/core/provider_container.h"

#include <QString>

#include <chrono>

// Shows short messages over the window. A new toast never dismisses the ones showing.
class Toaster {
public:
    virtual ~Toaster() = default;

    // Shows `text` for the usual time, longer for long texts.
    void show(const QString &text) { showFor(text, defaultDuration(text)); }
    virtual void showFor(const QString &text, std::chrono::milliseconds duration) = 0;
    // A message at the bottom of the window for 4 s (an outcome the user waited for).
    virtual void showSnackBar(const QString &text) { showFor(text, kSnackBarDuration); }

    static constexpr std::chrono::milliseconds kSnackBarDuration{4000};

    static std::chrono::milliseconds defaultDuration(const QString &text);
};

extern const Provider<Toaster> toasterProvider;
