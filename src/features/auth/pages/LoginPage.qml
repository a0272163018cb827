import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// Sign-in by phone number: the number, the consent to the agreements, then an SMS code.
Page {
    id: page

    property var args: ({})

    background: Rectangle {
        color: Theme.background

        // A tap on empty space takes the keyboard focus away.
        TapHandler {
            objectName: "emptySpace"
            onTapped: page.forceActiveFocus()
        }
    }

    LoginPageState {
        id: loginState

        args: page.args
    }

    // Back from a document, the number takes the keys again.
    StackView.onActivated: phoneField.forceActiveFocus()

    header: AppBar {
        title: "Miravo"
    }

    ContentColumn {
        width: page.width
        y: 32

        ThemeText {
            text: "输入手机号"
            font: Theme.headlineSmall
            color: Theme.onSurface
        }

        ThemeText {
            Layout.topMargin: 8
            text: "未注册的手机号验证后自动创建账户"
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }

        PhoneField {
            id: phoneField

            objectName: "phoneField"
            Layout.topMargin: 32
            Layout.fillWidth: true
            // Typed digits are never lost: the number takes the keys as soon as the page opens.
            focus: true
            Component.onCompleted: phoneField.forceActiveFocus()
            text: loginState.phone
            onTextEdited: loginState.phone = text
            onAccepted: loginState.sendCode()
        }

        SendCodeButton {
            objectName: "sendCodeButton"
            Layout.topMargin: 24
            Layout.fillWidth: true
            enabled: loginState.sendEnabled
            busyText: loginState.busyText
            onClicked: loginState.sendCode()
        }

        Item {
            objectName: "agreementRow"
            Layout.topMargin: 16
            Layout.fillWidth: true
            implicitHeight: Math.max(tick.height, agreementText.implicitHeight)

            // Under the text, so that a tap on a link opens the document instead. A mouse
            // convenience: the keyboard ticks with the tick itself.
            MouseArea {
                objectName: "agreementLine"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: loginState.toggleAgreement()
            }

            AbstractButton {
                id: tick

                objectName: "agreementTick"
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                checkable: false
                checked: loginState.agreed
                onClicked: loginState.toggleAgreement()
                Accessible.name: "同意用户协议与隐私政策"
                Accessible.role: Accessible.CheckBox

                background: Rectangle {
                    radius: 8
                    color: loginState.agreed ? Theme.primary : "transparent"
                    border.width: loginState.agreed ? 0 : 1.5
                    border.color: Theme.inactiveColor
                }

                contentItem: Item {
                    CheckMark {
                        anchors.centerIn: parent
                        width: 9
                        height: 9
                        visible: loginState.agreed
                        color: Theme.onPrimary
                    }
                }

                FocusRing {
                    radius: 11
                }
            }

            AgreementText {
                id: agreementText

                anchors.left: tick.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
