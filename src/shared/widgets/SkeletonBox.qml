import QtQuick
import Miravo

// A placeholder shape shown while content loads: a grey block (or circle) that pulses gently.
// Widgets draw their skeleton mode with these in place of images and texts.
Rectangle {
    id: bone

    property bool circle: false
    property bool animated: true

    implicitWidth: 48
    implicitHeight: 16
    radius: circle ? Math.min(width, height) / 2 : 4
    color: Theme.surfaceContainerHighest

    SequentialAnimation on opacity {
        loops: Animation.Infinite
        running: bone.animated && bone.visible

        NumberAnimation {
            from: 1
            to: 0.45
            duration: 700
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            from: 0.45
            to: 1
            duration: 700
            easing.type: Easing.InOutQuad
        }
    }
}
