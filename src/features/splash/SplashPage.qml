import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The launch image while the boot sequence runs; back requests are refused by its route.
Page {
    id: page
    property var args: ({})

    SplashPageState { id: splashState }

    background: Rectangle { color: Theme.dark ? "black" : "white" }

    // The launch picture is the middle 232×344 of a 720×1280 screen on the background's colour,
    // shown where and as large as that whole screen fitted into the page would show it: the whole
    // screen decoded (and copied for the scene) held 7 MB for a logo.
    Image {
        readonly property real fit: Math.min(page.width / 720, page.height / 1280)

        objectName: "launchImage"
        anchors.centerIn: parent
        width: 232 * fit
        height: 344 * fit
        source: splashState.launchImage(Theme.dark)
        asynchronous: false
    }

    Component.onCompleted: splashState.start()
}
