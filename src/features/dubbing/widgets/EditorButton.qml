import QtQuick
import QtQuick.Templates as T
import Miravo

// A flat button of the editor's bars: reached by Tab (a click leaves the keyboard focus where it
// was), activated by Space, Enter and Return, tinted while hovered or pressed.
T.AbstractButton {
    id: control

    property real ringRadius: 6
    // A list that walks its buttons with the arrow keys says when the ring shows.
    property alias focusRing: ring

    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        radius: control.ringRadius
        color: Theme.onSurface
        opacity: !control.enabled ? 0 : control.pressed ? 0.08 : control.hovered ? 0.04 : 0
    }

    FocusRing {
        id: ring

        margin: 0
        radius: control.ringRadius
    }
}
