import QtQuick
import Miravo

// Toasts over everything, centred, stacked while several show; snack bars at the bottom. They
// never take input.
Item {
    id: host

    enabled: false

    component ToastBubble: Rectangle {
        id: toast

        required property string text
        required property bool leaving
        required property bool snackBar
        property bool shownHere: false
        property bool entered: false

        visible: shownHere === snackBar
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        width: snackBar ? host.width - 32 : Math.min(label.implicitWidth + 32, host.width - 48)
        height: label.implicitHeight + (snackBar ? 28 : 20)
        radius: snackBar ? 6 : 10
        color: Theme.toastBackground
        opacity: entered && !leaving ? 1 : 0
        Component.onCompleted: entered = true

        Behavior on opacity {
            NumberAnimation { duration: 250 }
        }

        Text {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            x: toast.snackBar ? 16 : (parent.width - width) / 2
            width: toast.snackBar ? parent.width - 32 : Math.min(implicitWidth, host.width - 80)
            text: toast.text
            textFormat: Text.PlainText
            color: "white"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: toast.snackBar ? Text.AlignLeft : Text.AlignHCenter
            LayoutMirroring.enabled: false
        }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 8

        Repeater {
            model: Toast.toasts
            delegate: ToastBubble { shownHere: false }
        }
    }

    Column {
        objectName: "snackBars"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: parent.width
        spacing: 8

        Repeater {
            model: Toast.toasts
            delegate: ToastBubble { shownHere: true }
        }
    }
}
