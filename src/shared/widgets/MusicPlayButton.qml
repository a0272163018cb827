import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The small round play/pause button of a list row; every button drives the one shared player.
AbstractButton {
    id: root

    property string url
    property bool isLocal: false
    readonly property bool playing: buttonState.playing

    implicitWidth: 42
    implicitHeight: 42

    MusicPlayButtonState {
        id: buttonState

        url: root.url
        isLocal: root.isLocal
    }

    Rectangle {
        id: circle

        anchors.centerIn: parent
        width: 28
        height: 28
        radius: 14
        color: buttonState.enabled ? Theme.primary : Theme.onSurfaceVariant
        opacity: buttonState.enabled ? 1 : 0.4

        // Play triangle.
        Canvas {
            anchors.centerIn: parent
            width: 12
            height: 12
            visible: !buttonState.playing
            property color fill: Theme.onPrimary
            onFillChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.fillStyle = fill;
                ctx.beginPath();
                ctx.moveTo(2, 0);
                ctx.lineTo(12, 6);
                ctx.lineTo(2, 12);
                ctx.closePath();
                ctx.fill();
            }
        }

        // Pause bars.
        Row {
            anchors.centerIn: parent
            spacing: 3
            visible: buttonState.playing

            Rectangle { width: 3; height: 11; radius: 1; color: Theme.onPrimary }
            Rectangle { width: 3; height: 11; radius: 1; color: Theme.onPrimary }
        }
    }

    objectName: "musicPlayButton"
    enabled: buttonState.enabled
    // Tab reaches it; a click leaves the keyboard's focus where it was.
    focusPolicy: Qt.TabFocus
    onClicked: buttonState.tap()

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    FocusRing {
        anchors.fill: circle
        radius: 18
    }
}
