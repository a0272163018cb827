#pragma once

#include <QObject>
#include <QPointer>

class QGuiApplication;
class QKeyEvent;
class QQuickItem;

// A key held down acts once. The repeats of a back key (Esc, Alt+Left, Back) reach neither the
// window's shortcuts nor a dialog or a popup, so an Esc that an export refused does not go on to
// close the page (or the save dialog) that follows it. The repeats of a key that activates
// (Return, Enter, Space) reach nothing either, on any control and any dialog card: a held Return
// on 下载 opens 作品名称 once and answers neither it nor the dialog after it. They still type where
// they type: Space in a text field, Return in a multi-line text, while the keys stay in the field
// that took the first press.
//
// Under X, Qt flags a repeat only when its press is already queued behind the release that X
// sends with it; both carry the same time, so there a press at the time of the key's last release
// is a repeat as well, when the key was down before that release. One filter on the application,
// ahead of ButtonKeys (installed after it, so it sees each key first).
class HeldKeys : public QObject {
    Q_OBJECT

public:
    // `xRepeatPairs`: a press at its release's time counts as a repeat (the X platform's).
    explicit HeldKeys(bool xRepeatPairs, QObject *parent = nullptr);

    // Once per application; later calls do nothing.
    static void install(QGuiApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool isBackKey(const QKeyEvent &key);
    static bool activates(const QKeyEvent &key);
    // The repeat of `key` types in `item` (a space in a field, a new line in a multi-line text).
    static bool typesIn(const QKeyEvent &key, const QQuickItem *item);

    bool m_xRepeatPairs;
    int m_pressedKey = 0;
    quint64 m_pressedAt = 0;
    int m_releasedKey = 0;
    quint64 m_releasedAt = 0;
    bool m_releasedAfterHold = false;
    // Where the keys were at the first press of the activating key held now.
    QPointer<QQuickItem> m_firstFocus;
};
