import QtQuick
import Miravo

// One order: the product (or "退款") and the amount, then the trade number and time beside the
// payment method's icon.
Rectangle {
    id: item

    property string title
    property string amount
    property string tradeNumber
    property string time
    property url icon

    implicitHeight: content.implicitHeight + 28
    radius: 10
    color: Theme.surfaceContainerLowest
    border.color: Theme.outlineVariant
    border.width: Theme.dark ? 0 : 1

    Column {
        id: content

        anchors.fill: parent
        anchors.margins: 14
        spacing: 8

        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, amountText.implicitHeight)

            ThemeText {
                id: titleText

                anchors.left: parent.left
                anchors.right: amountText.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: item.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.titleSmall
                color: Theme.onSurface
            }
            ThemeText {
                id: amountText

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: item.amount
                font: Theme.titleLarge
                color: Theme.primary
            }
        }

        Item {
            width: parent.width
            height: Math.max(details.implicitHeight, 30)

            ThemeText {
                id: details

                anchors.left: parent.left
                anchors.right: methodIcon.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "订单号：" + item.tradeNumber + "\n时间：" + item.time
                elide: Text.ElideRight
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
            Image {
                id: methodIcon

                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                sourceSize: Qt.size(60, 60)
                source: item.icon
            }
        }
    }
}
