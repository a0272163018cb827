/*
 * Declares the write-only clipboard interface, its system implementation and the provider that
 * hands it out.
 */
#pragma once

#include "shared/core/provider_container.h"

#include <QString>

// The system clipboard, write side only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
};

class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
};

extern const Provider<Clipboard> clipboardProvider;
