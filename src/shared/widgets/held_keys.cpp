#include "shared/widgets/held_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

HeldKeys::HeldKeys(bool xRepeatPairs, QObject *parent) : QObject(parent), m_xRepeatPairs(xRepeatPairs) {}

void HeldKeys::install(QGuiApplication &app)
{
    if (app.findChild<HeldKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // Synthetic input elsewhere (a test's clicks) may well press again within the millisecond.
    app.installEventFilter(new HeldKeys(QGuiApplication::platformName() == QLatin1String("xcb"), &app));
}

bool HeldKeys::isBackKey(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Back:
        return true;
    case Qt::Key_Left:
        return key.modifiers() & Qt::AltModifier;
    default:
        return false;
    }
}

bool HeldKeys::activates(const QKeyEvent &key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space;
}

bool HeldKeys::typesIn(const QKeyEvent &key, const QQuickItem *item)
{
    if (!item || item->property("readOnly").toBool())
        return false;
    if (item->inherits("QQuickTextEdit"))
        return true;
    return key.key() == Qt::Key_Space && item->inherits("QQuickTextInput");
}

bool HeldKeys::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool back = isBackKey(*key);
    if (!back && !activates(*key))
        return false;
    // Presses and releases count as the window gets them: an item gets the same event again as it
    // is delivered, and a button gets the Space that ButtonKeys makes of a Return.
    const bool atWindow = watched->isWindowType();
    if (type == QEvent::KeyRelease) {
        if (atWindow) {
            m_releasedAfterHold = key->key() == m_pressedKey && key->timestamp() > m_pressedAt;
            m_releasedKey = key->key();
            m_releasedAt = key->timestamp();
        }
        return false;
    }
    if (type == QEvent::KeyPress && !atWindow)
        return false;
    const bool repeat = key->isAutoRepeat()
        || (m_xRepeatPairs && key->key() == m_releasedKey && key->timestamp() == m_releasedAt && m_releasedAfterHold);
    // The shortcut override goes to the focused item, the press to the window.
    QQuickItem *focus = nullptr;
    if (auto *window = qobject_cast<QQuickWindow *>(watched))
        focus = window->activeFocusItem();
    else
        focus = qobject_cast<QQuickItem *>(watched);
    if (type == QEvent::KeyPress) {
        m_pressedKey = key->key();
        m_pressedAt = key->timestamp();
        if (!repeat)
            m_firstFocus = back ? nullptr : focus;
    }
    if (!repeat)
        return false;
    if (!back && focus && focus == m_firstFocus && typesIn(*key, focus))
        return false;
    // An accepted override keeps the shortcuts from taking it; the press that follows is dropped.
    event->accept();
    return true;
}
