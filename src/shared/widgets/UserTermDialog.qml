import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Consent to the user agreement and privacy policy. Ends only through its two controls; the
// links open the documents above it. Enter agrees; Tab walks the two links, the button and the
// refusal.
FocusScope {
    id: dialog

    required property DialogRequest request

    focus: true
    Keys.onReturnPressed: dialog.request.close(true)
    Keys.onEnterPressed: dialog.request.close(true)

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
                textFormat: Text.PlainText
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
                function linkHtml(index, document, label) {
                    // The link the keyboard marks is underlined on a tint of the focus colour.
                    const marked = keyboardLink === index
                    return "<a href=\"" + document + "\" style=\"color:" + Theme.linkColor + "; text-decoration:"
                           + (marked ? "underline" : "none") + "\">"
                           + (marked ? "<span style=\"background-color:" + Qt.rgba(Theme.focusRing.r, Theme.focusRing.g, Theme.focusRing.b, 0.2) + "\">" + label + "</span>" : label)
                           + "</a>"
                }
                text: "感谢您使用Miravo，在使用我们的软件之前，请您仔细阅读"
                      + linkHtml(0, "user_agreement", "《用户使用协议》")
                      + "和"
                      + linkHtml(1, "privacy_policy", "《隐私政策》")
                      + "。为了保证您可以正常使用本软件的所有功能，请同意我们的协议。"
                onLinkActivated: link => terms.openLink(link)

                // The keyboard walks the two links inside the paragraph: Tab moves to the next
                // one and on past the last; Enter opens the one marked.
                readonly property var documents: ["user_agreement", "privacy_policy"]
                property int keyboardLink: -1
                activeFocusOnTab: true
                onActiveFocusChanged: keyboardLink = activeFocus ? (keyboardLink < 0 ? 0 : keyboardLink) : -1
                Keys.onTabPressed: event => {
                    event.accepted = keyboardLink < documents.length - 1;
                    if (event.accepted)
                        ++keyboardLink;
                }
                Keys.onBacktabPressed: event => {
                    event.accepted = keyboardLink > 0;
                    if (event.accepted)
                        --keyboardLink;
                }
                Keys.onReturnPressed: terms.openLink(documents[Math.max(0, keyboardLink)])
                Keys.onEnterPressed: terms.openLink(documents[Math.max(0, keyboardLink)])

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

                contentItem: ThemeText {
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

                FocusRing {
                    radius: height / 2 + 3
                }
            }

            AbstractButton {
                id: refuse

                objectName: "refuseLink"
                anchors.horizontalCenter: parent.horizontalCenter
                padding: 0
                text: "不同意并退出应用"
                onClicked: dialog.request.close(false)

                contentItem: ThemeText {
                    text: refuse.text
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }

                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }

                FocusRing {
                    margin: 2
                }
            }
        }
    }
}
