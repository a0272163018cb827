#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QGuiApplication;

// Clicks come in bursts: every press that follows the one before within the system's double-click
// interval belongs to the same burst, however many there are (Qt flags only the second as part of
// a double-click). What the first click of a burst opens (a dialog, a page, the system's file
// dialog) takes none of its later presses: they were aimed at what was under the pointer before.
// The button it clicked takes none either, so what stays under the pointer (a retry, a check for
// an update, 收不到验证码点这里) acts once too, and an action that goes outside the application (a
// browser, a store, customer service) runs once a burst. A text field is no button: a double click
// still selects a word. One filter on the application covers every window and every dialog, ours
// and Qt's own.
class PressBursts : public QObject {
    Q_OBJECT

public:
    // Once per application; later calls do nothing.
    static void install(QGuiApplication &app);
    // A dialog or a page has just opened: the rest of the burst under way reaches no window (its
    // presses, their double-clicks and their releases) while `isOpen` says it stands, or another
    // one that opened during the burst does. A press after the interval starts a burst of its
    // own and goes through. Does nothing when no filter is installed.
    static void holdCurrentBurst(std::function<bool()> isOpen);
    // Something outside the application opened (a browser, a store, the system's settings): the
    // rest of the burst under way reaches nothing.
    static void holdRestOfBurst();
    // A dialog closed: when a click of the burst under way closed it (its last release came with
    // no key since), the rest of the burst reaches nothing either. A dialog closed by a key or by
    // itself after the burst's clicks lets the rest reach the page.
    static void holdRestOfClosingBurst();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    // A press of the burst for the button its first click clicked is dropped.
    bool filterButton(QObject *item, QEvent *event);

    static QPointer<PressBursts> s_installed;
    // Bursts seen so far (0 before the first press) and the one held (0: none).
    quint64 m_burst = 0;
    quint64 m_held = 0;
    QList<std::function<bool()>> m_holders;
    ulong m_lastPress = 0;
    bool m_lastPressHeld = false;
    // The latest input the windows got was a mouse button's release.
    bool m_lastInputReleased = false;
    Qt::MouseButtons m_heldButtons;
    // The button that took the last click, and in which burst.
    QPointer<QObject> m_clicked;
    quint64 m_clickedBurst = 0;
};
