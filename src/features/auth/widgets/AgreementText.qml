import QtQuick
import Miravo

// "我已阅读并同意用户协议与隐私政策" with the two documents as links.
Text {
    id: agreement

    font: Theme.bodySmall
    color: Theme.onSurfaceVariant
    linkColor: Theme.linkColor
    wrapMode: Text.Wrap
    textFormat: Text.StyledText
    text: "我已阅读并同意<a href=\"user_agreement\">用户协议</a>与<a href=\"privacy_policy\">隐私政策</a>"
    onLinkActivated: link => links.openLink(link)

    UserTermDialogState {
        id: links
    }

    HoverHandler {
        cursorShape: agreement.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
