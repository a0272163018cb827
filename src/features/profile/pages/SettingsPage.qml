import QtQuick
import QtQuick.Controls.Basic
import Miravo

// 设置: the theme mode and the account cancellation.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    SettingsPageState {
        id: settingsState
    }

    header: AppBar {
        title: "设置"
    }

    Column {
        readonly property real columnWidth: Theme.columnWidth(page.width, 0)

        x: (page.width - columnWidth) / 2
        y: 12
        width: columnWidth

        SettingRow {
            objectName: "themeRow"
            width: parent.width
            text: "主题色"
            value: settingsState.themeText
            onClicked: settingsState.cycleTheme()
        }

        SettingRow {
            objectName: "cancelAccountRow"
            width: parent.width
            text: "注销账号"
            onClicked: settingsState.cancelAccount()
        }
    }
}
