import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The cards of a works or drafts list in the Paginator (pull-to-refresh, F5, the next page near
// the end), with the batch-delete bar in select mode. The page gives its state and its empty view.
Item {
    id: root

    // A MyWorksPageState or MyDraftsPageState.
    required property QtObject listState
    // Works: play, send, download and the paid mark.
    property bool worksActions: false
    property Component emptyDelegate: null

    Paginator {
        id: paginator

        focus: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.visible ? bar.top : parent.bottom
        isLoading: root.listState.isLoading
        isEmpty: root.listState.isEmpty
        errorText: root.listState.errorText
        source: root.listState
        threshold: 100
        emptyDelegate: root.emptyDelegate

        ListView {
            id: list

            objectName: "workList"
            anchors.fill: parent
            clip: true
            topMargin: 12
            bottomMargin: 12
            spacing: 12
            model: root.listState.works
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            delegate: Item {
                id: row

                required property int index
                required property string workId
                required property string name
                required property string preview
                required property int textLen
                required property string timeText
                required property string speakerName
                required property string avatarUrl
                required property bool hasAudio
                required property bool selected

                width: list.width
                height: item.height

                WorkItem {
                    id: item

                    readonly property real columnWidth: Theme.columnWidth(list.width, 32)

                    x: (list.width - columnWidth) / 2
                    width: columnWidth
                    name: row.name
                    preview: row.preview
                    textLen: row.textLen
                    timeText: row.timeText
                    speakerName: row.speakerName
                    avatarUrl: row.avatarUrl
                    hasAudio: row.hasAudio
                    selected: row.selected
                    selectMode: root.listState.selectMode
                    showActions: !root.listState.selectMode
                    paidMark: root.worksActions
                    canLongPress: root.listState.selectionEnabled
                    canPlay: root.worksActions
                    canSend: root.worksActions
                    canDownload: root.worksActions
                    onSelectRequested: root.listState.tapCard(row.index)
                    onLongPressed: root.listState.longPress(row.index)
                    onDeleteRequested: root.listState.deleteFocused(row.index)
                    onPlayRequested: root.listState.play(row.index)
                    onSendRequested: root.listState.send(row.index)
                    onDownloadRequested: root.listState.download(row.index)
                    onMakeRequested: root.listState.make(row.index)
                }
            }

            footer: PaginatorFooter {
                width: list.width
                isLoadingMore: root.listState.isLoadingMore
                hasMore: root.listState.hasMore
            }
        }
    }

    BatchDeleteBottomBar {
        id: bar

        objectName: "batchDeleteBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: root.listState.selectionEnabled && root.listState.selectMode
        hasSelection: root.listState.hasSelection
        onCancelRequested: root.listState.cancelSelect()
        onDeleteRequested: root.listState.deleteSelected()
    }
}
