import QtQuick
import Miravo

// "获取短信验证码"; while off it shows a small spinner and `busyText`.
PrimaryButton {
    id: button

    property string busyText: "发送中..."

    text: "获取短信验证码"
    implicitHeight: 48

    contentItem: ThemeText {
        text: button.enabled ? button.text : button.busyText
        font: button.font
        color: Theme.onPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight

        CircularSpinner {
            x: (parent.width - parent.contentWidth) / 2 - width - 8
            anchors.verticalCenter: parent.verticalCenter
            visible: !button.enabled
            running: visible
            size: 16
            strokeWidth: 2
            color: Theme.onPrimary
        }
    }
}
