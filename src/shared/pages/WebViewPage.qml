import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A web address, opened in the system browser; the page closes itself once the browser has it.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    WebViewPageState {
        id: webState

        args: page.args
    }

    // Opens the address once the page is shown (after the current turn of the event loop).
    Timer {
        interval: 0
        running: true
        onTriggered: webState.start()
    }

    header: AppBar {}

    ExternalBrowserContent {
        anchors.fill: parent
        url: webState.url
        failed: webState.failed
        onOpenRequested: webState.openAgain()
    }
}
