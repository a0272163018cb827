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
    // Shown by the entry once complete and placed where it was last.
    visible: false
    // The splash's colour from the window's first frame on.
    color: AppRouter.location === "/splash" ? (Theme.dark ? "black" : "white") : Theme.background

    // The stock controls (switches, sliders, progress bars, check boxes, tool tips, popups) take the
    // theme's colours from here, in both themes; the window's pages and popups inherit them.
    palette {
        window: Theme.surface
        windowText: Theme.onSurface
        base: Theme.surfaceContainer
        alternateBase: Theme.surfaceContainerHigh
        text: Theme.onSurface
        button: Theme.surfaceContainerHigh
        buttonText: Theme.onSurface
        brightText: Theme.onPrimary
        // A pressed knob; the track of a switch that is off and the groove of a slider.
        light: Theme.surfaceContainerHigh
        midlight: Theme.inactiveColor
        // Knob outlines; the filled part of a slider, a switch that is on, progress and spinners.
        mid: Theme.onSurfaceVariant
        dark: Theme.primary
        shadow: "black"
        highlight: Theme.focusRing
        highlightedText: "white"
        link: Theme.linkColor
        placeholderText: Theme.textFieldHint
        toolTipBase: Theme.surfaceContainerHigh
        toolTipText: Theme.onSurface
    }

    RootViewState { id: rootState }

    // A page with something to lose is asked first; a close it let go may wait for its save.
    onClosing: close => {
        if (AppRouter.interceptWindowClose())
            close.accepted = false;
    }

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

    // The desktop back request: Alt+Left and the mouse's back button. Esc only dismisses: it
    // closes a dialog or a page but never leaves the application from the shell. A key held down
    // acts once (HeldKeys).
    Shortcut {
        sequences: ["Alt+Left"]
        enabled: !AppRouter.closingWindow
        onActivated: AppRouter.handleBack()
    }
    Shortcut {
        sequences: ["Esc"]
        enabled: !AppRouter.closingWindow
        onActivated: AppRouter.handleDismiss()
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
    // Made only while a close waits: its words and spinner took the first frame of every start.
    Loader {
        anchors.fill: parent
        active: AppRouter.closingWindow
        sourceComponent: Component {
            WindowClosingCover {
                objectName: "windowClosingCover"
            }
        }
    }
}
