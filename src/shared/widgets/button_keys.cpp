#include "shared/widgets/button_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

void ButtonKeys::install(QGuiApplication &app)
{
    if (app.findChild<ButtonKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app.installEventFilter(new ButtonKeys(&app));
}

bool ButtonKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QQuickItem *item = window->activeFocusItem();
    if (!item || !item->isEnabled() || !item->inherits("QQuickAbstractButton"))
        return false;
    // The button's own key handling, so a checkable one toggles and `clicked` comes as from Space.
    const QPointer<QQuickWindow> guardedWindow(window);
    const QPointer<QQuickItem> button(item);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    // A button that does not take Space leaves Return to the usual delivery.
    if (!press.isAccepted())
        return false;
    // The press may have taken the button away (a page that closed on pressed).
    if (guardedWindow && button && guardedWindow->activeFocusItem() == button) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(button, &release);
    }
    return true;
}
