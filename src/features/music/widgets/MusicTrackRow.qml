import QtQuick
import QtQuick.Layouts
import Miravo

// One track of the music picker: its name and its preview button. Rows of one list join into a
// card: the first rounds its top corners, the last its bottom ones.
Item {
    id: root

    property string trackName
    property string trackUrl
    property bool first: false
    property bool last: false
    // Right-click does what a long press does.
    property bool pressable: false

    signal chosen()
    signal longPressed()

    implicitHeight: 56

    Item {
        anchors.fill: parent
        clip: true

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: root.first ? 0 : -10
            anchors.bottomMargin: root.last ? 0 : -10
            radius: (root.first || root.last) ? 10 : 0
            color: area.containsMouse ? Theme.surfaceContainerHigh : Theme.surfaceContainer
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        height: 0.5
        color: Theme.divider
        visible: !root.last
    }

    MouseArea {
        id: area

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                if (root.pressable)
                    root.longPressed();
            } else {
                root.chosen();
            }
        }
        onPressAndHold: mouse => {
            if (root.pressable && mouse.button === Qt.LeftButton)
                root.longPressed();
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 6
        spacing: 8

        ThemeText {
            Layout.fillWidth: true
            text: root.trackName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.bodyMedium
            color: Theme.onSurface
        }

        MusicPlayButton {
            url: root.trackUrl
        }
    }
}
