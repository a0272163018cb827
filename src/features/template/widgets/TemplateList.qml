import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A paged list of template cards (a category's tab, the search results): the cards with 12 px
// between them, the footer, and the Paginator's loading, error and empty views.
Paginator {
    id: root

    property TemplateListModel list: null
    property string keyword: ""
    // Whether "重试" and pull-to-refresh reload the list (the search has neither).
    property bool reloadable: true

    signal make(var chosen)

    source: list
    isLoading: list ? list.isLoading : true
    isEmpty: list ? list.isEmpty : true
    errorText: list && list.status === TemplateListModel.Error ? list.errorText : ""
    threshold: 200
    emptyDelegate: Component {
        DefaultEmptyIndicator {
            message: "暂无数据"
            actionText: root.reloadable ? "重试" : ""
            onAction: root.list.retry()
        }
    }

    ListView {
        id: view

        objectName: "templateListView"
        anchors.fill: parent
        clip: true
        model: root.list
        spacing: 12
        topMargin: 12
        bottomMargin: 12
        boundsBehavior: Flickable.DragOverBounds
        ScrollBar.vertical: AppScrollBar {}

        delegate: TemplateListItem {
            required templateValue

            width: Theme.columnWidth(view.width, 20)
            x: (view.width - width) / 2
            keyword: root.keyword
            makeEnabled: true
            onMake: chosen => root.make(chosen)
        }

        footer: PaginatorFooter {
            isLoadingMore: root.list ? root.list.isLoadingMore : false
            hasMore: root.list ? root.list.hasMore : false
        }
    }
}
