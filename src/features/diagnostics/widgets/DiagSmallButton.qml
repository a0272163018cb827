import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A compact button of the diagnostic pages: a glyph and a label, white on the given colour.
AbstractButton {
    id: button

    property color tint: "#1976D2"
    property string glyph

    implicitHeight: 30
    implicitWidth: label.implicitWidth + 20
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        radius: 6
        color: button.tint
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.focusRing

        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "white"
            opacity: button.pressed ? 0.2 : button.hovered ? 0.1 : 0
        }
    }

    contentItem: Text {
        id: label

        textFormat: Text.PlainText
        text: (button.glyph.length > 0 ? button.glyph + " " : "") + button.text
        color: "white"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 13
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
