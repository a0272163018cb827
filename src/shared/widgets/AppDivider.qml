import QtQuick
import Miravo

// A 0.5 px line in the theme's divider colour, centred in `space`.
Item {
    property real space: 16
    property real thickness: 0.5

    implicitHeight: space
    implicitWidth: 100

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: parent.thickness
        color: Theme.divider
    }
}
