import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Stands in for a page whose issue has not landed yet: shows the page's name, and a way back.
Page {
    id: page
    property var args: ({})
    property string pageName

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: page.pageName
        showBack: AppRouter.canPop()
    }

    ThemeText {
        anchors.centerIn: parent
        text: page.pageName
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }
}
