import QtQuick
import Miravo

// A small label on a tinted, borderless background. A text too long for the chip's width is cut
// with an ellipsis.
Rectangle {
    id: chip

    property string text
    property alias font: label.font
    readonly property real horizontalPadding: Theme.dark ? 12 : 10

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * (Theme.dark ? 4 : 2)
    radius: 8
    color: Theme.chipBackground

    ThemeText {
        id: label

        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - 2 * chip.horizontalPadding)
        text: chip.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: Theme.labelLarge
        color: Theme.chipLabel
    }
}
