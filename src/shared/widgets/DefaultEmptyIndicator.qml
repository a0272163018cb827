import QtQuick
import Miravo

// A list with nothing in it: an icon and a message, and a button when `actionText` is given.
Item {
    id: indicator

    property url icon: "qrc:/assets/svgs/ic_inbox.svg"
    property string message
    property string actionText

    signal action()

    implicitWidth: 240
    implicitHeight: column.implicitHeight

    Column {
        id: column

        anchors.centerIn: parent
        spacing: 16

        SvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            source: indicator.icon
            color: Theme.onSurfaceVariant
        }

        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, Math.max(0, indicator.width - 32))
            text: indicator.message
            font.family: Theme.bodyMedium.family
            font.pixelSize: 16
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        PrimaryButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: indicator.actionText !== ""
            text: indicator.actionText
            onClicked: indicator.action()
        }
    }
}
