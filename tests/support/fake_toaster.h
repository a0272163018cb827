/*
 * Records every toast in two parallel lists, texts and durations matched by index, and keeps
 * snack-bar texts in a separate list for tests to read.
 */
#pragma once

#include "shared/services/toaster.h"

#include <QList>
#include <QStringList>

// Records the toasts shown, with their durations.
class FakeToaster final : public Toaster {
public:
    void showFor(const QString &text, std::chrono::milliseconds duration) override
    {
        texts.append(text);
        durations.append(duration);
    }

    void showSnackBar(const QString &text) override { snackBars.append(text); }

    QStringList texts;
    QStringList snackBars;
    QList<std::chrono::milliseconds> durations;
};
