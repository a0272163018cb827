import QtQuick
import Miravo

// What a page shows a signed-out user in place of content that needs an account: an icon, a
// message and a button that starts the login.
Item {
    id: root

    property string message
    property url icon

    implicitWidth: 240
    implicitHeight: column.implicitHeight

    AuthRequiredWidgetState {
        id: authState
    }

    Column {
        id: column

        anchors.centerIn: parent
        spacing: 0

        SvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 53
            height: 53
            source: root.icon
            color: Theme.onSurfaceVariant
            opacity: 0.5
        }

        Item {
            width: 1
            height: 10
        }

        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, Math.max(0, root.width - 32))
            text: root.message
            font: Theme.bodyMedium
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item {
            width: 1
            height: 23
        }

        PrimaryButton {
            objectName: "loginButton"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: 55 + leftPadding + rightPadding
            implicitHeight: 23 + topPadding + bottomPadding
            text: "登录"
            onClicked: authState.login()
        }
    }
}
