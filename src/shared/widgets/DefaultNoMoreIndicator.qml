import QtQuick
import Miravo

// The end of a list.
Item {
    id: indicator

    property string text: "没有更多了"

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 2 * 16

    Text {
        id: label

        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: indicator.text
        font.family: Theme.bodySmall.family
        font.pixelSize: 14
        color: Theme.onSurfaceVariant
    }
}
