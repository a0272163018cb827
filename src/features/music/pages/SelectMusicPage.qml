import QtQuick
import QtQml.Models
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The background-music picker: featured music by category or keyword, and the user's uploads.
// A tapped row closes the page with that track.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    SelectMusicPageState {
        id: musicState

        onAnimateToTab: tab => tabPager.currentIndex = tab
        onSearchFieldCleared: {
            searchField.text = "";
            searchField.focus = false;
        }
    }

    header: AppBar {
        popOnBack: false
        onBackClicked: musicState.back()

        Row {
            anchors.centerIn: parent
            spacing: 8

            Repeater {
                model: ["精选音乐", "我的音乐"]

                delegate: AbstractButton {
                    id: segment

                    required property int index
                    required property string modelData
                    readonly property bool current: musicState.currentTab === index

                    objectName: "segment" + index
                    width: 96
                    height: 30
                    onClicked: musicState.tapSegment(segment.index)

                    background: Rectangle {
                        radius: 15
                        color: segment.current ? Theme.appBarForeground : "transparent"
                        border.width: 1
                        border.color: Theme.appBarForeground
                    }

                    contentItem: Item {
                        ThemeText {
                            anchors.centerIn: parent
                            text: segment.modelData
                            font: Theme.labelLarge
                            color: segment.current ? Theme.appBarBackground : Theme.appBarForeground
                        }
                    }

                    HoverHandler { cursorShape: Qt.PointingHandCursor }

                    FocusRing {
                        radius: 18
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The category strip fades out towards the user's music and leaves with a search.
        ListView {
            id: strip

            objectName: "categoryStrip"
            // The arrows move no current tab (which takes the focus out of the tab Tab reached).
            keyNavigationEnabled: false
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 44 : 0
            visible: musicState.stripShown && musicState.stripOpacity > 0
                     && musicState.featuredView !== SelectMusicPageState.CategoriesLoading
                     && musicState.categories.length > 0
            opacity: musicState.stripOpacity
            orientation: ListView.Horizontal
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: musicState.categories
            // No current tab: the view gives the focus to a current tab it makes again, which
            // takes it from the tab Tab moved to.
            currentIndex: -1

            delegate: AbstractButton {
                id: stripTab

                required property int index
                required property var modelData
                readonly property bool selected: index === musicState.selectedIndex

                objectName: "categoryTab"
                width: Math.max(90, label.implicitWidth + 24)
                height: strip.height
                onClicked: musicState.tapCategory(stripTab.modelData.id)
                // The strip scrolls a tab the keyboard moved to into view.
                onVisualFocusChanged: if (visualFocus) strip.positionViewAtIndex(index, ListView.Contain)

                background: Item {
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        width: 20
                        height: 3
                        radius: 1.5
                        color: Theme.primary
                        visible: stripTab.selected
                    }
                }

                contentItem: Item {
                    ThemeText {
                        id: label

                        anchors.centerIn: parent
                        text: stripTab.modelData.name
                        textFormat: Text.PlainText
                        font: Theme.titleSmall
                        color: stripTab.selected ? Theme.primary : Theme.onSurfaceVariant
                    }
                }

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                // Inside the tab: the strip clips what lies outside.
                FocusRing {
                    margin: -3
                }
            }

            NumberAnimation {
                id: stripAnimation

                target: strip
                property: "contentX"
                duration: 300
                easing.type: Easing.InOutQuad
            }

            Connections {
                target: musicState

                function onCentreStrip(index) {
                    if (!strip.visible)
                        return;
                    stripAnimation.to = strip.originX + musicState.stripOffset(
                        index, page.width, Math.max(0, strip.contentWidth - strip.width));
                    stripAnimation.restart();
                }
            }
        }

        // The one search field of both tabs.
        SearchField {
            id: searchField

            objectName: "musicSearch"
            Layout.preferredWidth: Theme.columnWidth(parent.width, 24)
            Layout.alignment: Qt.AlignHCenter
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            visible: musicState.chromeShown
            clearShown: musicState.clearShown
            onTextEdited: musicState.setSearchText(text)
            onClearClicked: musicState.clearSearch()
        }

        // The two tabs; they can be swiped (or dragged with the mouse).
        ListView {
            id: tabPager

            objectName: "tabPager"
            // The arrows turn no tab: the focus would stay on the tab gone out of sight.
            keyNavigationEnabled: false
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            interactive: true
            model: tabs
            highlightMoveDuration: 0
            Component.onCompleted: {
                currentIndex = musicState.initialTab;
                highlightMoveDuration = 300;
            }
            onContentXChanged: {
                if (width <= 0)
                    return;
                let position = (contentX - originX) / width;
                if (Math.abs(position - Math.round(position)) < 0.001)
                    position = Math.round(position);
                musicState.setPagePosition(position);
            }
        }

        // "取消背景音乐", and on the user's music also "上传本地音乐".
        RowLayout {
            // A nested layout fills by default; this one keeps to the column.
            Layout.fillWidth: false
            Layout.preferredWidth: Theme.columnWidth(parent.width, 24)
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 12
            spacing: 12
            visible: musicState.chromeShown

            OutlinedButton {
                objectName: "removeMusic"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "取消背景音乐"
                onClicked: musicState.removeMusic()
            }
            PrimaryButton {
                objectName: "uploadMusic"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: musicState.currentTab === 1
                text: "上传本地音乐"
                onClicked: musicState.openUpload()
            }
        }
    }

    ObjectModel {
        id: tabs

        // Only the tab on show takes the keyboard: Tab never lands on the one beside it.
        FeaturedMusicTab {
            objectName: "featuredMusicTab"
            enabled: tabPager.currentIndex === 0
            width: tabPager.width
            height: tabPager.height
            pageState: musicState
        }
        MyMusicTab {
            objectName: "myMusicTab"
            enabled: tabPager.currentIndex === 1
            width: tabPager.width
            height: tabPager.height
            pageState: musicState
        }
    }
}
