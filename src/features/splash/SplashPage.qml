import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The launch image while the boot sequence runs; back requests are refused by its route.
Page {
    id: page
    property var args: ({})

    SplashPageState { id: splashState }

    background: Rectangle { color: Theme.dark ? "black" : "white" }

    Image {
        objectName: "launchImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        source: splashState.launchImage(Theme.dark)
        asynchronous: false
    }

    Component.onCompleted: splashState.start()
}
