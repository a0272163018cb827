/*
 * Puts text on the system clipboard when the GUI application provides one, and registers that
 * implementation as the container's Clipboard.
 */
#include "shared/services/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void SystemClipboard::setText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

const Provider<Clipboard> clipboardProvider{"clipboardProvider", [](ProviderContainer &) {
    return std::shared_ptr<Clipboard>(std::make_shared<SystemClipboard>());
}};
