import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The shell until the main shell lands: four tabs, each with its own page stack, built the
// first time the tab is shown and kept while other tabs show.
Page {
    id: shell
    property var args: ({})

    readonly property var tabLabels: ["首页", "作品", "设备", "我的"]

    background: Rectangle { color: Theme.background }

    Repeater {
        model: 4
        delegate: Loader {
            id: tabLoader
            required property int index
            // The router builds a tab's stack the first time the tab shows.
            property bool built: AppRouter.tabPages(index).length > 0

            anchors.fill: parent
            active: built
            visible: AppRouter.currentTab === index
            sourceComponent: RouteStackView {}
            onLoaded: {
                const stack = tabLoader.item as RouteStackView
                stack.objectName = "tabStack" + index
                stack.showPages(AppRouter.tabPages(index))
            }

            Connections {
                target: AppRouter
                function onTabStackChanged(tab) {
                    if (tab === tabLoader.index)
                        tabLoader.built = AppRouter.tabPages(tab).length > 0
                }
            }
        }
    }

    footer: Rectangle {
        implicitHeight: 56
        color: Theme.surfaceContainer
        RowLayout {
            anchors.fill: parent
            spacing: 0
            Repeater {
                model: shell.tabLabels
                delegate: ItemDelegate {
                    id: tabButton
                    required property int index
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentItem: Label {
                        text: tabButton.modelData
                        font: Theme.labelMedium
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: AppRouter.currentTab === tabButton.index ? Theme.primary : Theme.onSurfaceVariant
                    }
                    background: Item {}
                    onClicked: AppRouter.goBranch(tabButton.index)
                }
            }
        }
    }
}
