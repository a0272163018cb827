import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One of the agreement documents, rendered as markdown.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    // The text takes the scroll keys when the page opens and when it shows again.
    Component.onCompleted: flick.forceActiveFocus()
    StackView.onActivated: flick.forceActiveFocus()

    MdPageState {
        id: mdState

        args: page.args
    }

    header: AppBar {
        title: mdState.title
    }

    KeyScroller {
        id: scroller

        flickable: flick
    }

    Flickable {
        id: flick

        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The page's keys scroll the text.
        focus: true
        Keys.onPressed: event => scroller.handle(event)

        ScrollBar.vertical: AppScrollBar {}

        ThemeText {
            id: body

            objectName: "markdownBody"
            // A readable measure, centred on a wide window.
            width: Theme.columnWidth(flick.width, 32, Theme.textMeasure)
            x: (flick.width - width) / 2
            y: 16
            text: mdState.markdown
            textFormat: Text.MarkdownText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurface
            linkColor: Theme.linkColor
        }
    }
}
