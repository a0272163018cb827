import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The templates by category: a tab per category above a swipeable view of their lists; each
// tab's list is made when the tab is first shown and kept. The search entry sits in the bar.
Page {
    id: page

    property var args: ({})

    background: Rectangle {
        color: Theme.surface
    }

    TemplatePageState {
        id: pageState

        args: page.args
    }

    header: Rectangle {
        implicitHeight: 56
        color: Theme.primary

        ToolButton {
            objectName: "templateBack"
            width: 48
            height: parent.height
            onClicked: pageState.back()
            contentItem: Text {
                text: "‹"
                textFormat: Text.PlainText
                font.pixelSize: 30
                color: Theme.onPrimary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Item {}
            Accessible.name: "返回"

            FocusRing {
                margin: -4
            }
        }

        // Over the lists' column on a wide window, as the search page's field.
        SearchEntry {
            objectName: "templateSearchEntry"
            width: Theme.columnWidth(parent.width, 72)
            x: Math.max(52, (parent.width - width) / 2)
            anchors.verticalCenter: parent.verticalCenter
            onClicked: pageState.openSearch()
        }
    }

    component SearchEntry: AbstractButton {
        id: entry

        implicitHeight: 36

        background: Rectangle {
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.22)
        }

        contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                SvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/assets/svgs/ic_search_white.svg"
                    color: Theme.onPrimary
                }
                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "搜索模板"
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Qt.rgba(1, 1, 1, 0.75)
                }
            }
        }

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        FocusRing {
            radius: 20
        }
    }

    DefaultLoadingIndicator {
        anchors.fill: parent
        visible: pageState.status === TemplatePageState.Loading
    }

    DefaultErrorIndicator {
        anchors.fill: parent
        visible: pageState.status === TemplatePageState.Error
        message: pageState.errorText
        retryEnabled: true
        onRetry: pageState.retry()
    }

    DefaultEmptyIndicator {
        anchors.fill: parent
        visible: pageState.status === TemplatePageState.Empty
        message: "暂无数据"
        actionText: "重试"
        onAction: pageState.retry()
    }

    Loader {
        anchors.fill: parent
        active: pageState.initialTab >= 0
        visible: pageState.status === TemplatePageState.Loaded
        sourceComponent: tabsComponent
    }

    Component {
        id: tabsComponent

        ColumnLayout {
            spacing: 0

            // Moves the bar's list by hand: the style's list keeps its own highlight range, and
            // positioning by index left a tab at the right edge half out of the window.
            KeyScroller {
                id: tabScroller

                flickable: tabBar.contentItem
            }

            TabBar {
                id: tabBar

                objectName: "templateTabs"
                Layout.fillWidth: true
                currentIndex: swipe.currentIndex
                background: Rectangle { color: Theme.surface }

                // The arrows go to the tab before or after the focused one and show it, the ring
                // with them: the bar's own list would move its current tab and give it the focus
                // without a ring. The focus first: the list then finds its new current tab focused.
                function moveTo(index) {
                    if (index < 0 || index >= count)
                        return
                    itemAt(index).forceActiveFocus(Qt.TabFocusReason)
                    swipe.currentIndex = index
                }

                Repeater {
                    model: pageState.categories

                    TabButton {
                        required property var modelData
                        required property int index

                        objectName: "templateTab"
                        width: implicitWidth
                        text: modelData.name
                        font: Theme.titleSmall
                        onClicked: swipe.currentIndex = index
                        Keys.onLeftPressed: tabBar.moveTo(index - 1)
                        Keys.onRightPressed: tabBar.moveTo(index + 1)
                        // The bar scrolls a tab the keyboard moved to into view, its ring included.
                        onVisualFocusChanged: if (visualFocus) tabScroller.ensureVisibleAcross(this, 4)
                        contentItem: ThemeText {
                            text: parent.text
                            textFormat: Text.PlainText
                            font: parent.font
                            color: parent.checked ? Theme.primary : Theme.onSurfaceVariant
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        leftPadding: 16
                        rightPadding: 16
                        background: Rectangle {
                            color: "transparent"
                            Rectangle {
                                anchors.bottom: parent.bottom
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 20
                                height: 3
                                radius: 1.5
                                color: Theme.primary
                                visible: parent.parent.checked
                            }
                        }

                        // Inside the tab: the bar clips what lies outside.
                        FocusRing {
                            margin: -3
                        }
                    }
                }
            }

            SwipeView {
                id: swipe

                objectName: "templateSwipe"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                // No Tab stop of its own, which would show no focus: Tab goes on to the cards.
                activeFocusOnTab: false

                // The arrows turn no page: the focus would stay on a card gone out of sight. The
                // tab bar's arrows move to the neighbouring tab.
                Binding {
                    target: swipe.contentItem
                    property: "keyNavigationEnabled"
                    value: false
                }
                Component.onCompleted: currentIndex = pageState.initialTab

                // Settled on a tab: not while an animated change still runs.
                function settle() {
                    if (!contentItem.moving)
                        pageState.tabSettled(currentIndex);
                }
                onCurrentIndexChanged: settle()
                Connections {
                    target: swipe.contentItem
                    function onMovingChanged() { swipe.settle(); }
                }

                Repeater {
                    model: pageState.categories

                    Loader {
                        id: tabLoader

                        required property var modelData
                        required property int index

                        // Made when first shown, then kept.
                        active: SwipeView.isCurrentItem || item !== null
                        sourceComponent: TemplateList {
                            list: pageState.listFor(tabLoader.modelData.id)
                            onMake: chosen => pageState.make(chosen)
                        }
                    }
                }
            }
        }
    }
}
