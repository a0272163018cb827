#pragma once

#include <QObject>

class QGuiApplication;

// Return and Enter press the button that has the keyboard's focus, as Space does: Qt Quick's
// buttons take only Space, while desktop users expect either key to work on a focused button,
// a tab, a row or a card. Only the focused item is concerned: a text field still takes its
// Return, and a dialog whose focus is on no button still runs its default button. One filter on
// the application covers every window; a key held down reaches it once (HeldKeys).
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    // Once per application; later calls do nothing.
    static void install(QGuiApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
