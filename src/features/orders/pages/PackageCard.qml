import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One package of the offer: its price and price per dubbing, its count on a strip along the
// bottom, a badge above the top edge, a border when selected.
AbstractButton {
    id: card

    property string priceYuan
    property string unitPrice
    property int count
    property string tag
    property bool selected: false

    hoverEnabled: true

    FocusRing {
        radius: 12
    }

    background: Rectangle {
        radius: 10
        color: card.hovered ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
        border.width: card.selected ? 2 : 0
        border.color: Theme.primary
    }

    contentItem: Item {
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: -12
            spacing: 4

            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "￥" + card.priceYuan
                font.family: Theme.titleLarge.family
                font.pixelSize: 24
                font.bold: true
                color: Theme.primary
            }
            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.unitPrice + "元/条"
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
        }
    }

    // The count strip, full strength when selected.
    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: card.selected ? 2 : 0
        height: 23
        clip: true

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: -10
            radius: 10
            color: Theme.primary
            opacity: card.selected ? 1 : 0.45
        }
        ThemeText {
            anchors.centerIn: parent
            text: "共" + card.count + "条"
            font: Theme.labelMedium
            color: Theme.onPrimary
        }
    }

    Rectangle {
        visible: card.tag.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: -13
        width: tagText.implicitWidth + 16
        height: 22
        radius: 11
        color: "#FFE9D8"

        ThemeText {
            id: tagText

            anchors.centerIn: parent
            text: card.tag
            font: Theme.labelSmall
            color: "#F46600"
        }
    }
}
