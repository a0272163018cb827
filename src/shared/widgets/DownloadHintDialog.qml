import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The warning that a download costs quota. "确认下载" answers whether the user ticked "不再提示";
// the close icon and "先去试听" answer nothing.
BlurDialogCard {
    id: dialog

    required property DialogRequest request
    property bool dontShowAgain: false

    title: "下载提示"
    showClose: true
    declineText: "先去试听"
    confirmText: "确认下载"
    onCloseClicked: request.dismiss()
    onDeclineClicked: request.dismiss()
    onConfirmClicked: request.close(dontShowAgain)

    ThemeText {
        Layout.fillWidth: true
        text: "下载后即扣除配音条数，下载后的内容不可修改，请谨慎操作！"
        font: Theme.bodyMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
    }

    AbstractButton {
        id: dontShowAgainRow

        objectName: "dontShowAgainRow"
        padding: 0
        text: "我已知晓，不再提示"
        // Only the keyboard takes the focus: a click leaves Enter to the confirming button.
        focusPolicy: Qt.TabFocus
        onClicked: dialog.dontShowAgain = !dialog.dontShowAgain

        contentItem: RowLayout {
            spacing: 8

            Rectangle {
                objectName: "dontShowAgainBox"
                implicitWidth: 18
                implicitHeight: 18
                radius: 9
                color: dialog.dontShowAgain ? Theme.primary : "transparent"
                border.width: dialog.dontShowAgain ? 0 : 1.5
                border.color: Theme.inactiveColor

                CheckMark {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    visible: dialog.dontShowAgain
                    color: Theme.onPrimary
                }
            }

            ThemeText {
                text: dontShowAgainRow.text
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
        }

        FocusRing {
            margin: 2
        }
    }
}
