import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// One track of the music picker: its name and its preview button. Rows of one list join into a
// card: the first rounds its top corners, the last its bottom ones. The row is a button (Tab, then
// Space chooses the track); its preview button is the next stop.
AbstractButton {
    id: root

    property string trackName
    property string trackUrl
    property bool first: false
    property bool last: false
    // Right-click, the Menu key and Shift+F10 do what a long press does; so does Delete (the long
    // press deletes the track).
    property bool pressable: false

    signal chosen()
    signal longPressed()

    objectName: "musicTrackRow"
    implicitHeight: 56
    hoverEnabled: true
    // A click chooses the track; it leaves the keyboard's focus with the list.
    focusPolicy: Qt.TabFocus
    leftPadding: 16
    rightPadding: 6
    topPadding: 0
    bottomPadding: 0

    onClicked: root.chosen()
    onPressAndHold: {
        if (root.pressable)
            root.longPressed();
    }
    Keys.onDeletePressed: event => {
        event.accepted = root.pressable;
        if (root.pressable)
            root.longPressed();
    }

    ContextKey {
        enabled: root.pressable
        onActivated: root.longPressed()
    }

    background: Item {
        Item {
            anchors.fill: parent
            clip: true

            Rectangle {
                anchors.fill: parent
                anchors.topMargin: root.first ? 0 : -10
                anchors.bottomMargin: root.last ? 0 : -10
                radius: (root.first || root.last) ? 10 : 0
                color: root.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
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

        // Inside the row: the next row would cover an outline drawn around it.
        FocusRing {
            control: root
            margin: 0
            radius: (root.first || root.last) ? 10 : 0
        }
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    contentItem: RowLayout {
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

    // A right click is a long press; it lies above the row and its preview button and takes only
    // the right button, so the row's own click never follows it.
    MouseArea {
        anchors.fill: parent
        enabled: root.pressable
        acceptedButtons: Qt.RightButton
        onClicked: root.longPressed()
    }
}
