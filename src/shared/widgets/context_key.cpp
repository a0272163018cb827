/*
 * Turns the Menu key or Shift+F10 into an `activated` signal through an event filter installed on
 * the target item. setTarget moves that filter from one item to another. If QML never assigned a
 * target, componentComplete falls back to the parent item; m_targetSet records whether one was
 * assigned.
 */
#include "shared/widgets/context_key.h"

#include <QKeyEvent>

ContextKey::ContextKey(QObject *parent) : QObject(parent) {}

void ContextKey::setTarget(QQuickItem *target)
{
    // This is set even for a null or unchanged target, so an explicit null in QML stops
    // componentComplete from falling back to the parent.
    m_targetSet = true;
    if (target == m_target)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (m_target)
        m_target->installEventFilter(this);
    Q_EMIT targetChanged();
}

void ContextKey::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}

void ContextKey::componentComplete()
{
    if (!m_targetSet)
        setTarget(qobject_cast<QQuickItem *>(parent()));
}

bool ContextKey::isContextKey(const QKeyEvent &event)
{
    // The keypad flag is masked out so a key reported from the keypad still matches. Any other
    // modifier, such as Ctrl+Menu or Ctrl+Shift+F10, rejects the key.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
           || (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

bool ContextKey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target || !m_enabled || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!isContextKey(*key))
        return false;
    // Taken whole: the press, its repeats and the release reach nothing else.
    event->accept();
    if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
        Q_EMIT activated();
    return true;
}
