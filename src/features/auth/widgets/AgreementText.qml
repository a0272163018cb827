pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Miravo

// "我已阅读并同意用户协议与隐私政策" with the two documents as links. Each link is a button of its
// own, so the keyboard reaches it (Tab, then Enter or Space).
Item {
    id: agreement

    property font font: Theme.bodySmall
    property color color: Theme.onSurfaceVariant
    // Text.AlignLeft or Text.AlignHCenter: where the line sits in the item's width.
    property int horizontalAlignment: Text.AlignLeft

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight

    UserTermDialogState {
        id: links
    }

    Row {
        id: line

        x: agreement.horizontalAlignment === Text.AlignHCenter ? Math.max(0, (agreement.width - width) / 2) : 0

        Repeater {
            model: [
                { text: "我已阅读并同意", document: "" },
                { text: "用户协议", document: "user_agreement" },
                { text: "与", document: "" },
                { text: "隐私政策", document: "privacy_policy" }
            ]

            delegate: AbstractButton {
                id: piece

                required property var modelData
                readonly property bool isLink: modelData.document !== ""

                objectName: isLink ? "agreementLink_" + modelData.document : ""
                text: modelData.text
                enabled: isLink
                focusPolicy: isLink ? Qt.StrongFocus : Qt.NoFocus
                hoverEnabled: isLink
                padding: 0
                onClicked: links.openLink(modelData.document)

                contentItem: ThemeText {
                    text: piece.text
                    font: agreement.font
                    color: piece.isLink ? Theme.linkColor : agreement.color
                }

                HoverHandler {
                    enabled: piece.isLink
                    cursorShape: Qt.PointingHandCursor
                }

                FocusRing {
                    margin: 2
                }
            }
        }
    }
}
