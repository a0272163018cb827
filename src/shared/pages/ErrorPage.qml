import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Shown for a location that no route matches, or a route opened without the argument it needs.
Page {
    id: page
    property var args: ({})

    ErrorPageState { id: state }

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "页面不存在"
        showBack: AppRouter.canPop()
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        // The error-outline icon: a grey ring with an exclamation mark.
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: "transparent"
            border.width: 5
            border.color: "grey"
            Rectangle {
                x: (parent.width - width) / 2; y: 15
                width: 6; height: 22; radius: 1
                color: "grey"
            }
            Rectangle {
                x: (parent.width - width) / 2; y: 42
                width: 6; height: 6; radius: 1
                color: "grey"
            }
        }
        Item { width: 1; height: 16 }
        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "抱歉，页面不存在"
            font: Theme.bodyLarge
            color: Theme.onSurface
        }
        Item { width: 1; height: 24 }
        PrimaryButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "返回首页"
            onClicked: state.goHome()
        }
    }
}
