import QtQuick
import Miravo

// A small label on a tinted, borderless background.
Rectangle {
    id: chip

    property string text

    implicitWidth: label.implicitWidth + 2 * (Theme.dark ? 12 : 10)
    implicitHeight: label.implicitHeight + 2 * (Theme.dark ? 4 : 2)
    radius: 8
    color: Theme.chipBackground

    Text {
        id: label

        anchors.centerIn: parent
        text: chip.text
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
        color: Theme.chipLabel
    }
}
