import QtQuick
import Miravo

// The small round play/pause button of a list row; every button drives the one shared player.
Item {
    id: root

    property string url
    property bool isLocal: false
    readonly property bool playing: buttonState.playing

    implicitWidth: 36
    implicitHeight: 36

    MusicPlayButtonState {
        id: buttonState

        url: root.url
        isLocal: root.isLocal
    }

    Rectangle {
        anchors.centerIn: parent
        width: 28
        height: 28
        radius: 14
        color: buttonState.enabled ? Theme.primary : Theme.onSurfaceVariant
        opacity: buttonState.enabled ? 1 : 0.4

        Text {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: buttonState.playing ? 0 : 1
            text: buttonState.playing ? "❚❚" : "▶"
            textFormat: Text.PlainText
            font.pixelSize: buttonState.playing ? 10 : 12
            color: Theme.onPrimary
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: buttonState.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: buttonState.tap()
    }

    Accessible.role: Accessible.Button
    Accessible.name: buttonState.playing ? "暂停" : "播放"
}
