import QtQuick
import QtQuick.Controls.Basic
import Miravo

// "消费记录": the paid and completed orders, one card per order, newest as the service sends them.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "消费记录"
    }

    OrderRecordPageState {
        id: pageState
    }

    readonly property var records: pageState.signedIn ? pageState.list : null

    // Signed out (the sign-in ran out, or the user signed out): the prompt the other account
    // pages show, not a retry that cannot succeed.
    AuthRequiredWidget {
        objectName: "orderRecordSignedOut"
        anchors.fill: parent
        z: 1
        visible: !pageState.signedIn
        icon: "qrc:/assets/svgs/ic_lock.svg"
        message: "登录后可查看消费记录"
    }

    DefaultLoadingIndicator {
        anchors.fill: parent
        visible: pageState.signedIn && (!page.records || page.records.status === QuotaListNotifier.Initial
                                        || page.records.status === QuotaListNotifier.Loading)
    }

    DefaultErrorIndicator {
        anchors.fill: parent
        visible: page.records !== null && page.records.status === QuotaListNotifier.Error
        message: page.records ? page.records.errorMessage : ""
        retryEnabled: true
        onRetry: pageState.reload()
    }

    // An empty list: a tap anywhere loads again; Tab reaches it as one button.
    AbstractButton {
        objectName: "orderRecordEmpty"
        anchors.fill: parent
        visible: page.records !== null && page.records.status === QuotaListNotifier.Loaded && page.records.isEmpty
        onClicked: pageState.reload()

        background: Item {}
        contentItem: Item {}

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        Column {
            id: emptyHint

            anchors.centerIn: parent
            spacing: 8

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 100
                height: 100
                sourceSize: Qt.size(100, 100)
                source: "qrc:/assets/svgs/ic_empty_data.svg"
            }
            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "数据为空"
                font: Theme.titleMedium
                color: Theme.onSurface
            }
            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "点击页面重新加载"
                font: Theme.bodySmall
                color: Theme.onSurfaceVariant
            }
        }

        // The outline goes round the hint, not round the whole page.
        FocusRing {
            anchors.fill: emptyHint
            margin: 12
            radius: 12
        }
    }

    Paginator {
        anchors.fill: parent
        visible: page.records !== null && page.records.status === QuotaListNotifier.Loaded && !page.records.isEmpty
        source: pageState
        threshold: 100

        ListView {
            id: list

            objectName: "orderRecordList"
            anchors.fill: parent
            clip: true
            topMargin: 12
            bottomMargin: 12
            spacing: 10
            model: page.records ? page.records.rows : null
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            delegate: OrderRecordItem {
                required property string displayName
                required property string amountText
                required property string tradeNo
                required property string timeText
                required property string iconSource

                x: (list.width - width) / 2
                width: Theme.columnWidth(list.width, 32)
                title: displayName
                amount: amountText
                tradeNumber: tradeNo
                time: timeText
                icon: iconSource
            }

            footer: PaginatorFooter {
                width: list.width
                isLoadingMore: page.records ? page.records.isLoadingMore : false
                hasMore: page.records ? page.records.hasMore : false
            }
        }
    }
}
