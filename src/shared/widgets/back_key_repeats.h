#pragma once

#include <QObject>

class QGuiApplication;
class QKeyEvent;

// A back key held down acts once: the repeats of Esc, Alt+Left and Back reach neither the
// window's shortcuts nor a dialog or a popup, so an Esc that an export refused does not go on to
// close the page (or the save dialog) that follows the export. Under X, Qt flags a repeat only
// when its press is already queued behind the release that X sends with it; both carry the same
// time, so there a press at the time of the key's last release is a repeat as well, when the key
// was down before that release. One filter on the application.
class BackKeyRepeats : public QObject {
    Q_OBJECT

public:
    // `xRepeatPairs`: a press at its release's time counts as a repeat (the X platform's).
    explicit BackKeyRepeats(bool xRepeatPairs, QObject *parent = nullptr);

    // Once per application; later calls do nothing.
    static void install(QGuiApplication &app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool isBackKey(const QKeyEvent &key);

    bool m_xRepeatPairs;
    int m_pressedKey = 0;
    quint64 m_pressedAt = 0;
    int m_releasedKey = 0;
    quint64 m_releasedAt = 0;
    bool m_releasedAfterHold = false;
};
