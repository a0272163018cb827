import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The mobile number an account must have; the SMS code follows on the code entry page.
Page {
    id: page

    property var args: ({})

    background: Rectangle {
        color: Theme.background

        TapHandler {
            objectName: "emptySpace"
            onTapped: page.forceActiveFocus()
        }
    }

    BindPhonePageState {
        id: bindState

        args: page.args
    }

    header: AppBar {
        title: "Miravo"
        popOnBack: false
        onBackClicked: bindState.back()
    }

    ContentColumn {
        width: page.width
        y: 32

        ThemeText {
            text: "绑定手机号"
            font: Theme.headlineSmall
            color: Theme.onSurface
        }

        ThemeText {
            Layout.topMargin: 8
            text: "输入手机号绑定账号"
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }

        PhoneField {
            id: phoneField

            objectName: "phoneField"
            Layout.topMargin: 32
            Layout.fillWidth: true
            focus: true
            text: bindState.phone
            onTextEdited: bindState.phone = text
            onAccepted: bindState.sendCode()
            Component.onCompleted: phoneField.forceActiveFocus()
        }

        SendCodeButton {
            objectName: "sendCodeButton"
            Layout.topMargin: 24
            Layout.fillWidth: true
            enabled: !bindState.sending
            onClicked: bindState.sendCode()
        }
    }
}
