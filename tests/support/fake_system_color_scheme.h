/*
 * Reports whatever dark flag the test set, and emits changed only when setDark actually flips it.
 */
#pragma once

#include "shared/services/system_color_scheme.h"

// A system colour scheme the test sets.
class FakeSystemColorScheme final : public SystemColorScheme {
public:
    explicit FakeSystemColorScheme(bool dark = false) : m_dark(dark) {}

    bool isDark() const override { return m_dark; }
    void setDark(bool dark)
    {
        if (dark == m_dark)
            return;
        m_dark = dark;
        Q_EMIT changed();
    }

private:
    bool m_dark;
};
