import QtQuick
import Miravo

// The last row of a paged list (a ListView's `footer`): a spinner while a page loads, nothing
// while more pages wait, the end-of-list text when none is left.
Item {
    id: root

    property bool isLoadingMore: false
    property bool hasMore: false
    // Replaces the default end-of-list text.
    property Component noMoreDelegate: null

    readonly property int mode: footerState.mode

    width: parent ? parent.width : implicitWidth
    implicitWidth: loader.item ? loader.implicitWidth : 0
    implicitHeight: loader.item ? loader.implicitHeight : 0
    height: implicitHeight

    PaginatorFooterState {
        id: footerState

        isLoadingMore: root.isLoadingMore
        hasMore: root.hasMore
    }

    Loader {
        id: loader

        width: root.width
        sourceComponent: footerState.mode === PaginatorFooterState.LoadingMore ? loadMoreView
            : footerState.mode === PaginatorFooterState.NoMore ? (root.noMoreDelegate ? root.noMoreDelegate : noMoreView)
            : null
    }

    Component {
        id: loadMoreView

        DefaultLoadMoreIndicator {}
    }

    Component {
        id: noMoreView

        DefaultNoMoreIndicator {}
    }
}
