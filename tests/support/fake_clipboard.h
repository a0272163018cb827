#pragma once

#include "shared/services/clipboard.h"

#include <QStringList>

// Records every text put on the clipboard.
class FakeClipboard final : public Clipboard {
public:
    void setText(const QString &text) override { texts.append(text); }
    QStringList texts;
};
