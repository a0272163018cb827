import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The root view: the router's pages, then the dialog and toast layers above them.
//
// Text sizes are fixed pixel sizes from the theme. Qt Quick has no system text-scale setting on
// the desktop, so the system's text size never changes the layout.
ApplicationWindow {
    id: window
    title: "Miravo"
    width: 420
    height: 800
    minimumWidth: 360
    minimumHeight: 600
    visible: true
    color: Theme.background

    RootViewState { id: rootState }

    function logScreen() {
        rootState.logScreen(width, height, Screen.devicePixelRatio)
    }
    onWidthChanged: logScreen()
    onHeightChanged: logScreen()
    Component.onCompleted: logScreen()

    RouterView {
        id: routerView
        objectName: "routerView"
        anchors.fill: parent
        focus: true
    }

    // The desktop back request: Esc, Alt+Left and the mouse's back button.
    Shortcut {
        sequences: ["Esc", "Alt+Left"]
        onActivated: AppRouter.handleBack()
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: AppRouter.handleBack()
    }

    DialogHost {
        anchors.fill: parent
        backdrop: routerView
    }
    ToastHost { anchors.fill: parent }
    FileDialogHost { anchors.fill: parent }
}
