import QtQuick
import QtQuick.Controls.Basic
import Miravo

// While the window's close waits for what leaving a page started (the unsaved copy's save), the
// window says so and takes no other input: the cover holds the keys and every button of the mouse.
FocusScope {
    id: cover

    visible: AppRouter.closingWindow
    onVisibleChanged: if (visible) cover.forceActiveFocus()
    // Made as the close starts to wait, already visible.
    Component.onCompleted: if (visible) cover.forceActiveFocus()

    Keys.onPressed: event => event.accepted = true
    Keys.onReleased: event => event.accepted = true

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.scrim
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.max(120, message.implicitWidth + 40)
        height: 120
        radius: 8
        color: Theme.surface

        Column {
            anchors.centerIn: parent
            spacing: 20

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: cover.visible
                palette.dark: Theme.primary
            }

            ThemeText {
                id: message

                objectName: "closingWindowText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: AppRouter.closingWindowText
                font: Theme.bodySmall
                color: Theme.onSurface
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
