import QtQuick
import Miravo

// A list that failed with nothing to show: the message, and "重试" when it can be reloaded.
Item {
    id: indicator

    property string message
    property bool retryEnabled: false

    signal retry()

    implicitWidth: 240
    implicitHeight: column.implicitHeight

    Column {
        id: column

        anchors.centerIn: parent
        spacing: 16

        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, Math.max(0, indicator.width - 32))
            text: indicator.message
            font: Theme.bodyMedium
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        PrimaryButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: indicator.retryEnabled
            text: "重试"
            onClicked: indicator.retry()
        }
    }
}
