import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The featured tab of the music picker: the search results, or one page per category.
Item {
    id: root

    property SelectMusicPageState pageState
    readonly property int view: pageState ? pageState.featuredView : SelectMusicPageState.CategoriesLoading

    CircularSpinner {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: root.view === SelectMusicPageState.CategoriesLoading
                 || root.view === SelectMusicPageState.Selecting
    }

    AuthRequiredWidget {
        anchors.centerIn: parent
        visible: root.view === SelectMusicPageState.SignInNeeded
        message: "登录后可查看精选音乐"
        icon: "qrc:/assets/svgs/ic_nav_music.svg"
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        visible: root.view === SelectMusicPageState.CategoriesError

        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - 32)
            text: root.pageState ? root.pageState.featuredError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        OutlinedButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            onClicked: root.pageState.retryCategories()
        }
    }

    ThemeText {
        anchors.centerIn: parent
        visible: root.view === SelectMusicPageState.NoCategories
        text: "暂无分类"
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }

    Loader {
        anchors.fill: parent
        active: root.view === SelectMusicPageState.Searching
        sourceComponent: MusicTrackListView {
            pageState: root.pageState
            list: root.pageState.searchList
            emptyText: "暂无搜索结果"
            onChosen: row => root.pageState.chooseSearched(row)
        }
    }

    // The category pager, made the first time it shows and kept for the page's life.
    Loader {
        id: pagerLoader

        property bool made: false
        readonly property bool wanted: root.view === SelectMusicPageState.Pager

        anchors.fill: parent
        visible: wanted
        active: made
        onWantedChanged: if (wanted) made = true
        Component.onCompleted: if (wanted) made = true
        sourceComponent: ListView {
            id: pager

            property bool ready: false

            objectName: "categoryPager"
            // The arrows turn no page: the focus would stay on a track gone out of sight.
            keyNavigationEnabled: false
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            model: root.pageState.categories
            highlightMoveDuration: 0
            Component.onCompleted: {
                root.pageState.pagerMoving = true;
                currentIndex = Math.max(0, root.pageState.selectedIndex);
                root.pageState.pagerMoving = false;
                highlightMoveDuration = 300;
                ready = true;
            }
            onCurrentIndexChanged: {
                if (ready)
                    root.pageState.categorySwiped(currentIndex);
            }

            delegate: MusicTrackListView {
                required property var modelData

                // Only the category on show takes the keyboard: Tab never lands on a page beside it.
                enabled: ListView.isCurrentItem
                width: pager.width
                height: pager.height
                pageState: root.pageState
                categoryId: modelData.id
                list: root.pageState.categoryList(modelData.id)
                emptyText: "暂无音乐"
                onChosen: row => root.pageState.chooseFeatured(modelData.id, row)
            }

            // The page's own move: the pages it passes are not swipes.
            Connections {
                target: root.pageState

                function onMoveCategoryPager(index) {
                    root.pageState.pagerMoving = true;
                    pager.currentIndex = index;
                    root.pageState.pagerMoving = false;
                }
            }
        }
    }
}
