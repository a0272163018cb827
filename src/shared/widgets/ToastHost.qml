import QtQuick
import Miravo

// Toasts over everything, centred, stacked while several show. They never take input.
Item {
    id: host

    enabled: false

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8

        Repeater {
            model: Toast.toasts

            delegate: Rectangle {
                id: toast

                required property string text
                required property bool leaving
                property bool entered: false

                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(label.implicitWidth + 32, host.width - 48)
                height: label.implicitHeight + 20
                radius: 10
                color: Theme.toastBackground
                opacity: entered && !leaving ? 1 : 0
                Component.onCompleted: entered = true

                Behavior on opacity {
                    NumberAnimation { duration: 250 }
                }

                Text {
                    id: label

                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, host.width - 80)
                    text: toast.text
                    color: "white"
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    LayoutMirroring.enabled: false
                }
            }
        }
    }
}
