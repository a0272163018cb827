import QtQuick
import Miravo

// A titled card of a diagnostic page; children go under the title.
Rectangle {
    id: card

    property string title
    property string icon
    property alias headerRight: headerRight.data
    default property alias content: body.data

    implicitHeight: body.y + body.implicitHeight + 14
    radius: 10
    color: Theme.surfaceContainerLow
    border.color: Theme.outlineVariant

    Text {
        id: iconText

        textFormat: Text.PlainText
        x: 14
        y: 14
        text: card.icon
        color: Theme.primary
        font.pixelSize: 16
    }

    ThemeText {
        anchors.left: iconText.right
        anchors.leftMargin: 8
        anchors.verticalCenter: iconText.verticalCenter
        text: card.title
        color: Theme.onSurface
        font: Theme.titleMedium
    }

    Row {
        id: headerRight

        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: iconText.verticalCenter
        spacing: 8
    }

    Column {
        id: body

        x: 14
        y: 44
        width: card.width - 28
        spacing: 8
    }
}
