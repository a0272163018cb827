import QtQuick
import QtQuick.Controls.Basic
import Miravo

// 草稿箱: the user's saved drafts as cards, with the long press and the batch-delete bar. A draft
// opens in the editor; the list is refreshed when the editor closes.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "草稿箱"
    }

    MyDraftsPageState {
        id: pageState

        args: page.args
    }

    WorkList {
        anchors.fill: parent
        focus: true
        listState: pageState
        emptyDelegate: DefaultEmptyIndicator {
            objectName: "draftsEmpty"
            icon: "qrc:/assets/svgs/ic_drafts_outline.svg"
            message: "暂无草稿"
            actionText: "刷新"
            onAction: pageState.reload()
        }
    }
}
