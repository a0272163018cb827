import QtQuick
import Miravo

// The root stack of the router: every page pushed on the root navigator, and the shell.
RouteStackView {
    id: rootStack

    Component.onCompleted: showPages(AppRouter.rootPages())

    Connections {
        target: AppRouter
        function onRootStackChanged(kept, removed, added) {
            rootStack.applyChange(kept, removed, added)
        }
    }
}
