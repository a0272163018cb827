import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The tutorials: one tab for the application, one for the loudspeaker. Each opens its address
// in the system browser.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    HelpPageState {
        id: helpState

        args: page.args
    }

    // Opens the address once the page is shown (after the current turn of the event loop).
    Timer {
        interval: 0
        running: true
        onTriggered: helpState.start()
    }

    header: AppBar {
        title: "使用教程"
    }

    Rectangle {
        id: tabBar

        z: 1
        width: parent.width
        height: 40
        color: Theme.surfaceContainer

        // The two tabs stay together in the middle of a wide window.
        Row {
            id: tabRow

            width: Theme.columnWidth(parent.width, 0, Theme.formWidth)
            height: parent.height
            anchors.horizontalCenter: parent.horizontalCenter

            HelpTabButton {
                objectName: "helpTabMiravo"
                width: tabRow.width / 2
                height: tabBar.height
                text: "Miravo"
                selected: helpState.selectedTab === HelpPageState.Miravo
                onClicked: helpState.selectTab(HelpPageState.Miravo)
            }

            HelpTabButton {
                objectName: "helpTabTallibox"
                width: tabRow.width / 2
                height: tabBar.height
                text: "Tallibox"
                selected: helpState.selectedTab === HelpPageState.Tallibox
                onClicked: helpState.selectTab(HelpPageState.Tallibox)
            }
        }

        // A soft shadow under the bar.
        Rectangle {
            anchors.top: parent.bottom
            width: parent.width
            height: 4
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, Theme.dark ? 0.3 : 0.08) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }

    ExternalBrowserContent {
        anchors.top: tabBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        url: helpState.url
        failed: helpState.failed
        onOpenRequested: helpState.openAgain()
    }
}
