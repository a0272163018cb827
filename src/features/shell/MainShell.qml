import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The frame of the four top-level pages: each tab keeps its own page stack (built the first time
// the tab shows), a bottom bar with the four tabs and the circular centre button that opens the
// editor, docked in a notch between the second and third tab.
Page {
    id: shell
    property var args: ({})

    readonly property var tabs: [
        { label: "首页", icon: "qrc:/assets/svgs/ic_tab_home.svg" },
        { label: "作品", icon: "qrc:/assets/svgs/ic_tab_works.svg" },
        { label: "设备", icon: "qrc:/assets/svgs/ic_tab_device.svg" },
        { label: "我的", icon: "qrc:/assets/svgs/ic_tab_profile.svg" }
    ]
    readonly property int barHeight: 60
    readonly property int centerSize: 56

    MainShellState { id: shellState }
    Component.onCompleted: shellState.start()

    // The upgrade check waits for the first frame of the shell.
    Connections {
        target: shell.Window.window
        enabled: !shellState.firstFrameDone
        function onFrameSwapped() {
            shellState.afterFirstFrame();
        }
    }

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

    footer: Item {
        id: bar

        // On a wide window the five slots stay together in the middle, about a phone wide.
        readonly property real slotWidth: Theme.columnWidth(width, 0, Theme.formWidth) / 5
        readonly property real slotsX: (width - 5 * slotWidth) / 2

        implicitHeight: shell.barHeight

        Rectangle {
            anchors.fill: parent
            color: Theme.surfaceContainer
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }
        // The notch: a ring of the page's colour around the centre button.
        Rectangle {
            width: shell.centerSize + 12
            height: width
            radius: width / 2
            x: (parent.width - width) / 2
            y: -height / 2 + 6
            color: Theme.background
        }

        // Five equal slots; the middle one is the gap left for the centre button.
        Repeater {
            model: shell.tabs
            delegate: AbstractButton {
                id: tabButton
                required property int index
                required property var modelData
                readonly property bool selected: shellState.currentIndex === index
                objectName: "tab" + index
                width: bar.slotWidth
                height: parent.height
                x: bar.slotsX + (index < 2 ? index : index + 1) * width
                text: modelData.label
                background: Item {}
                contentItem: Column {
                    spacing: 2
                    topPadding: 8
                    SvgIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 24
                        height: 24
                        source: tabButton.modelData.icon
                        color: tabButton.selected ? Theme.selectedTab : Theme.onSurfaceVariant
                    }
                    ThemeText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tabButton.text
                        font: Theme.labelMedium
                        color: tabButton.selected ? Theme.selectedTab : Theme.onSurfaceVariant
                    }
                }
                onClicked: shellState.tapTab(index)

                FocusRing {
                    margin: -2
                }
            }
        }

        AbstractButton {
            id: centerButton

            objectName: "centerButton"
            width: shell.centerSize
            height: shell.centerSize
            x: (parent.width - width) / 2
            y: -height / 2
            background: Rectangle {
                radius: width / 2
                color: Theme.primary
            }
            contentItem: Item {
                SvgIcon {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    source: "qrc:/assets/svgs/voice.svg"
                    color: Theme.onPrimary
                }
            }
            onClicked: shellState.tapCenter()

            FocusRing {
                radius: width / 2
            }
        }
    }
}
