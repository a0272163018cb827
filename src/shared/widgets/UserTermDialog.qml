import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Consent to the user agreement and privacy policy. Ends only through its two controls; the
// links open the documents above it.
Item {
    id: dialog

    required property DialogRequest request

    UserTermDialogState {
        id: terms
    }

    Rectangle {
        anchors.centerIn: parent
        width: column.implicitWidth + 48
        height: column.implicitHeight + 48
        radius: 10
        color: Theme.background

        Column {
            id: column

            anchors.centerIn: parent
            spacing: 20

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "服务协议和隐私政策"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 22
                font.weight: Font.Medium
                color: Theme.onBackground
            }

            Text {
                objectName: "termsParagraph"
                width: 300
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 16
                color: Theme.onBackground
                text: "感谢您使用Miravo，在使用我们的软件之前，请您仔细阅读"
                      + "<a href=\"user_agreement\" style=\"color:" + Theme.linkColor + "; text-decoration:none\">《用户使用协议》</a>"
                      + "和"
                      + "<a href=\"privacy_policy\" style=\"color:" + Theme.linkColor + "; text-decoration:none\">《隐私政策》</a>"
                      + "。为了保证您可以正常使用本软件的所有功能，请同意我们的协议。"
                onLinkActivated: link => terms.openLink(link)

                HoverHandler {
                    cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }

            Button {
                id: agree

                objectName: "agreeButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "同意并继续"
                font: Theme.titleSmall
                onClicked: dialog.request.close(true)

                contentItem: Text {
                    text: agree.text
                    font: agree.font
                    color: Theme.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                background: Rectangle {
                    implicitWidth: 200
                    implicitHeight: 30
                    radius: height / 2
                    color: Theme.primary
                    opacity: agree.hovered ? 0.9 : 1
                }
            }

            Text {
                objectName: "refuseLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "不同意并退出应用"
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.request.close(false)
                }
            }
        }
    }
}
