import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One of the agreement documents, rendered as markdown.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    MdPageState {
        id: mdState

        args: page.args
    }

    header: AppBar {
        title: mdState.title
    }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: AppScrollBar {}

        Text {
            id: body

            objectName: "markdownBody"
            x: 16
            y: 16
            width: flick.width - 32
            text: mdState.markdown
            textFormat: Text.MarkdownText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurface
            linkColor: Theme.linkColor
        }
    }
}
