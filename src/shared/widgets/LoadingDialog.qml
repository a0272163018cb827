import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A spinner with a message while the caller works; only the caller closes it.
Item {
    id: dialog

    required property DialogRequest request
    property string msg: "加载中..."

    Rectangle {
        anchors.centerIn: parent
        width: 120
        height: 120
        radius: 8
        color: Theme.surface

        Column {
            anchors.centerIn: parent
            spacing: 20

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: dialog.request.open
                palette.dark: Theme.primary
            }

            ThemeText {
                objectName: "loadingMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 110)
                text: dialog.msg
                font: Theme.bodySmall
                color: Theme.onSurface
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
