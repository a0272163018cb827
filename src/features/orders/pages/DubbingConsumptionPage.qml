import QtQuick
import QtQuick.Controls.Basic
import Miravo

// "消耗记录": what one package was used for. The rows look like one card; they are list rows
// made as they scroll into view, the first and last carrying the card's corners.
Page {
    id: page

    property var args: ({})

    readonly property var records: pageState.list

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "消耗记录"
    }

    DubbingConsumptionPageState {
        id: pageState

        args: page.args
    }

    Paginator {
        anchors.fill: parent
        isLoading: page.records ? page.records.status === QuotaListNotifier.Loading
                                  || page.records.status === QuotaListNotifier.Initial : true
        isEmpty: !page.records || page.records.status !== QuotaListNotifier.Loaded || page.records.isEmpty
        errorText: page.records && page.records.status === QuotaListNotifier.Error ? page.records.errorMessage : ""
        source: pageState
        threshold: 100

        ListView {
            id: list

            objectName: "consumptionList"
            anchors.fill: parent
            clip: true
            topMargin: 12
            bottomMargin: 12
            model: page.records ? page.records.rows : null
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            ScrollBar.vertical: AppScrollBar {}

            delegate: Item {
                id: row

                required property int index
                required property string timeText
                required property string deductedText

                x: (list.width - width) / 2
                width: Theme.columnWidth(list.width, 32)
                height: 64

                // The card's face; the first and last rows round its ends.
                Item {
                    anchors.fill: parent
                    clip: true

                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: row.index === 0 ? 0 : -10
                        anchors.bottomMargin: row.index === list.count - 1
                                              && !(list.footerItem && list.footerItem.height > 0) ? 0 : -10
                        radius: 10
                        color: Theme.surfaceContainerLowest
                    }
                }
                Rectangle {
                    visible: row.index > 0
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Theme.divider
                }
                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    ThemeText {
                        text: "制作配音"
                        font: Theme.titleSmall
                        color: Theme.onSurface
                    }
                    ThemeText {
                        text: row.timeText
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                }
                ThemeText {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.deductedText
                    font: Theme.titleSmall
                    color: Theme.onSurface
                }
            }

            footer: Item {
                id: footerItem

                readonly property bool shown: footerRow.implicitHeight > 0

                x: (list.width - width) / 2
                width: Theme.columnWidth(list.width, 32)
                height: footerRow.implicitHeight

                Item {
                    anchors.fill: parent
                    clip: true
                    visible: footerItem.shown

                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: -10
                        radius: 10
                        color: Theme.surfaceContainerLowest
                    }
                }
                PaginatorFooter {
                    id: footerRow

                    width: parent.width
                    isLoadingMore: page.records ? page.records.isLoadingMore : false
                    hasMore: page.records ? page.records.hasMore : false
                }
            }
        }
    }
}
