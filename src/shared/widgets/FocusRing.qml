import QtQuick
import QtQuick.Templates as T
import Miravo

// The outline of a control that the keyboard moved to (Tab, Backtab, a shortcut); a click
// shows none. Place it inside the control; it draws a little outside its bounds.
Rectangle {
    id: ring

    objectName: "focusRing"

    // Usually the control it sits in. Typed with the template: every button derives from it,
    // while the style's own Control type is a sibling of the style's Button.
    property T.Control control: parent as T.Control
    property real margin: 3

    anchors.fill: parent
    anchors.margins: -margin
    radius: 4
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    // The keyboard put the focus here last. It lasts while the control stays the focus item of
    // its scope, so the outline is back when a page the control opened closes, or a list gives
    // the focus back, each with a reason of its own that is not the keyboard's.
    property bool byKeyboard: false

    // Every input is read on every evaluation, so the binding follows each of them whatever order
    // their changes come in (a short-circuited read would leave one untracked).
    visible: {
        const active = ring.control !== null && ring.control.activeFocus;
        const visual = ring.control !== null && ring.control.visualFocus;
        const keyboard = ring.byKeyboard;
        return active && (visual || keyboard);
    }
    z: 10

    Connections {
        target: ring.control

        function onVisualFocusChanged() {
            if (ring.control.visualFocus)
                ring.byKeyboard = true;
        }
        function onFocusChanged() {
            if (!ring.control.focus)
                ring.byKeyboard = false;
        }
        function onFocusReasonChanged() {
            if (ring.control.focusReason === Qt.MouseFocusReason)
                ring.byKeyboard = false;
        }
    }

    // A click on a control that already has the keyboard's focus leaves its focus reason as it
    // was (the focus does not change), so the outline would stay: a press of the pointer marks
    // the focus as the pointer's. Passive: the control still gets the press.
    PointHandler {
        onActiveChanged: {
            if (active && ring.control !== null)
                ring.control.focusReason = Qt.MouseFocusReason
        }
    }
}
