import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One loudspeaker of a scan: product tile, name, product name, and what the page puts at the
// right end. A page whose card does nothing on a click takes it out of the Tab order.
AbstractButton {
    id: card

    property string name
    property string productName
    property int vid: 0
    property int pid: 0
    default property alias trailing: trailingSlot.data

    implicitHeight: 84
    hoverEnabled: true

    background: Rectangle {
        radius: 10
        color: card.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
    }

    contentItem: Item {}

    // Inside the card: the page's list clips what lies outside.
    FocusRing {
        margin: 0
        radius: 10
    }

    ProductTile {
        id: tile

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        vid: card.vid
        pid: card.pid
    }

    Column {
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: trailingSlot.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        ThemeText {
            width: parent.width
            text: card.name
            font: Theme.titleSmall
            color: Theme.onSurface
            elide: Text.ElideRight
        }
        ThemeText {
            width: parent.width
            text: card.productName
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
        }
    }

    Item {
        id: trailingSlot

        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
