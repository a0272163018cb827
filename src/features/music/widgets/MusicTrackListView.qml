import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One featured list (a category's tracks or the search results) in its Paginator.
Paginator {
    id: root

    property SelectMusicPageState pageState
    property QtObject list
    property string categoryId
    property string emptyText

    signal chosen(int row)

    isLoading: list ? list.isLoading : true
    isEmpty: list ? list.isEmpty : true
    errorText: list ? list.errorText : ""
    source: list
    threshold: 200
    emptyDelegate: Component {
        ThemeText {
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: root.emptyText
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
    }

    ListView {
        id: tracks

        objectName: "musicTrackList"
        anchors.fill: parent
        clip: true
        topMargin: 12
        bottomMargin: 12
        model: root.list ? root.list.rows : null
        // No current row: the view gives the focus to a current row it makes again (after a
        // page more came), which takes it from the row Tab moved to.
        currentIndex: -1
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: AppScrollBar {}
        onContentYChanged: {
            if (root.categoryId !== "" && root.visible)
                root.pageState.setFeaturedScrollOffset(Math.max(0, contentY - originY + topMargin));
        }
        Component.onCompleted: {
            if (root.categoryId === "" || !root.pageState)
                return;
            const offset = root.pageState.takeFeaturedOffset(root.categoryId);
            if (offset >= 0)
                Later.call(tracks, () => {
                    tracks.contentY = tracks.originY - tracks.topMargin
                        + Math.min(offset, Math.max(0, tracks.contentHeight + tracks.topMargin
                                                     + tracks.bottomMargin - tracks.height));
                });
        }

        delegate: MusicTrackRow {
            required property int index
            required property string name
            required property string audioUrl

            width: Theme.columnWidth(tracks.width, 20)
            x: (tracks.width - width) / 2
            trackName: name
            trackUrl: audioUrl
            first: index === 0
            last: index === tracks.count - 1
            onChosen: root.chosen(index)
            // The list scrolls a row the keyboard moved to into view.
            onVisualFocusChanged: if (visualFocus) tracks.positionViewAtIndex(index, ListView.Contain)
        }

        footer: PaginatorFooter {
            width: tracks.width
            isLoadingMore: root.list ? root.list.isLoadingMore : false
            hasMore: root.list ? root.list.hasMore : false
        }
    }
}
