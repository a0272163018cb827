#include "shared/services/press_bursts.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

QPointer<PressBursts> PressBursts::s_installed;

void PressBursts::install(QGuiApplication &app)
{
    if (s_installed && s_installed->parent() == &app)
        return;
    s_installed = new PressBursts(&app);
    app.installEventFilter(s_installed);
}

void PressBursts::holdCurrentBurst(std::function<bool()> isOpen)
{
    if (!s_installed || s_installed->m_burst == 0)
        return;
    PressBursts &bursts = *s_installed;
    if (bursts.m_held != bursts.m_burst)
        bursts.m_holders.clear();
    bursts.m_held = bursts.m_burst;
    bursts.m_holders.append(std::move(isOpen));
}

void PressBursts::holdRestOfBurst()
{
    holdCurrentBurst([] { return true; });
}

void PressBursts::holdRestOfClosingBurst()
{
    if (s_installed && s_installed->m_lastInputReleased)
        holdRestOfBurst();
}

bool PressBursts::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && watched->isWindowType())
        m_lastInputReleased = false;
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    if (!watched->isWindowType())
        return filterButton(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    m_lastInputReleased = type == QEvent::MouseButtonRelease;
    switch (type) {
    case QEvent::MouseButtonPress: {
        // Compared as Qt does for a double-click; a clock that went back starts a new burst.
        const ulong at = mouse->timestamp();
        const auto interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        if (m_burst == 0 || at < m_lastPress || at - m_lastPress >= interval)
            ++m_burst;
        m_lastPress = at;
        // Held while what opened during the burst stands; what lies below gets its presses again
        // once it has gone.
        if (m_burst == m_held)
            m_holders.removeIf([](const std::function<bool()> &isOpen) { return !isOpen(); });
        else
            m_holders.clear();
        if (m_holders.isEmpty())
            m_held = 0;
        m_lastPressHeld = m_held != 0;
        if (m_lastPressHeld)
            m_heldButtons |= mouse->button();
        return m_lastPressHeld;
    }
    case QEvent::MouseButtonDblClick:
        return m_lastPressHeld;
    default:
        if (!(m_heldButtons & mouse->button()))
            return false;
        m_heldButtons &= ~mouse->button();
        return true;
    }
}

bool PressBursts::filterButton(QObject *item, QEvent *event)
{
    // The window has counted the burst; the buttons get its presses as they are delivered.
    if (!item->inherits("QQuickAbstractButton"))
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        m_clicked = item;
        m_clickedBurst = m_burst;
        return false;
    }
    if (m_clickedBurst != m_burst || m_clicked != item)
        return false;
    // Taken here, so no item below gets it either.
    event->accept();
    return true;
}
