/*
 * An application-wide event filter that drops repeated back-key presses. A release records its
 * key, its time and whether the key was held. A later press or shortcut override of a back key is
 * a repeat when Qt flags it as auto-repeat, or on xcb when it repeats that key at exactly the last
 * release's time after a hold.
 */
#include "shared/widgets/back_key_repeats.h"

#include <QGuiApplication>
#include <QKeyEvent>

BackKeyRepeats::BackKeyRepeats(bool xRepeatPairs, QObject *parent) : QObject(parent), m_xRepeatPairs(xRepeatPairs) {}

void BackKeyRepeats::install(QGuiApplication &app)
{
    // A direct child of this type means a filter is already installed; each filter is made a child
    // of the application, so this search finds it.
    if (app.findChild<BackKeyRepeats *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // Synthetic input elsewhere (a test's clicks) may well press again within the millisecond.
    app.installEventFilter(new BackKeyRepeats(QGuiApplication::platformName() == QLatin1String("xcb"), &app));
}

bool BackKeyRepeats::isBackKey(const QKeyEvent &key)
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

bool BackKeyRepeats::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!isBackKey(*key))
        return false;
    if (type == QEvent::KeyRelease) {
        // Held means the release came later than the press, so a tap whose press and release share
        // one time does not arm the X rule.
        m_releasedAfterHold = key->key() == m_pressedKey && key->timestamp() > m_pressedAt;
        m_releasedKey = key->key();
        m_releasedAt = key->timestamp();
        return false;
    }
    const bool repeat = key->isAutoRepeat()
        || (m_xRepeatPairs && key->key() == m_releasedKey && key->timestamp() == m_releasedAt && m_releasedAfterHold);
    m_pressedKey = key->key();
    m_pressedAt = key->timestamp();
    if (!repeat)
        return false;
    // An accepted override keeps the shortcuts from taking it; the press that follows is dropped.
    event->accept();
    return true;
}
