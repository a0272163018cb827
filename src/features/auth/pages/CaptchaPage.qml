import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The SMS code that was just sent, with the countdown to a new one.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    CaptchaPageState {
        id: captchaState

        args: page.args
    }

    header: AppBar {
        title: "Miravo"
    }

    ContentColumn {
        width: page.width
        y: 32

        ThemeText {
            text: "输入验证码"
            font: Theme.headlineSmall
            color: Theme.onSurface
        }

        ThemeText {
            Layout.topMargin: 8
            text: "验证码已发送至+86 " + captchaState.phone
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }

        CaptchaInputWidget {
            objectName: "captchaInput"
            Layout.topMargin: 32
            Layout.fillWidth: true
            codeLength: captchaState.codeLength
            code: captchaState.code
            inputEnabled: !captchaState.verifying
            onEdited: text => captchaState.code = text
        }

        Item {
            Layout.topMargin: 16
            Layout.fillWidth: true
            implicitHeight: 20

            Row {
                anchors.centerIn: parent
                spacing: 8
                visible: captchaState.verifying

                CircularSpinner {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 14
                    strokeWidth: 2
                    running: parent.visible
                }

                ThemeText {
                    text: "验证中..."
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
        }

        AbstractButton {
            id: resend

            objectName: "resendLine"
            Layout.topMargin: 16
            Layout.alignment: Qt.AlignHCenter
            padding: 0
            text: captchaState.resendText
            enabled: captchaState.canResend
            // Only the keyboard: a click leaves the focus in the code boxes.
            focusPolicy: Qt.TabFocus
            onClicked: captchaState.resend()

            contentItem: ThemeText {
                text: resend.text
                font: Theme.bodySmall
                color: captchaState.canResend ? Theme.linkColor : Theme.onSurfaceVariant
            }

            HoverHandler {
                enabled: resend.enabled
                cursorShape: Qt.PointingHandCursor
            }

            FocusRing {
                margin: 2
            }
        }
    }
}
