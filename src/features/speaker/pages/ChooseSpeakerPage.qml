import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The speaker picker: category chips over the selected category's voices; a tap on a voice
// closes the page with it.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    ChooseSpeakerPageState {
        id: pickerState
    }

    header: AppBar {
        title: "选主播"
    }

    CircularSpinner {
        anchors.centerIn: parent
        visible: pickerState.view === ChooseSpeakerPageState.CategoriesLoading
    }

    DefaultErrorIndicator {
        anchors.fill: parent
        visible: pickerState.view === ChooseSpeakerPageState.CategoriesError
        message: pickerState.errorText
        retryEnabled: true
        onRetry: pickerState.retry()
    }

    ThemeText {
        anchors.centerIn: parent
        visible: pickerState.view === ChooseSpeakerPageState.NoCategories
        text: "暂无分类数据"
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }

    Item {
        anchors.fill: parent
        visible: pickerState.view === ChooseSpeakerPageState.Content

        SpeakerCategoryTabs {
            id: tabs

            width: Theme.columnWidth(parent.width, 0, Theme.listWidth + 20)
            x: (parent.width - width) / 2
            categories: pickerState.categories
            rows: pickerState.chipRows
            selectedId: pickerState.selectedCategoryId
            onCategoryTapped: id => pickerState.selectCategory(id)
        }

        Item {
            anchors.top: tabs.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            SpeakerSkeletonList {
                objectName: "speakerSkeleton"
                width: Theme.columnWidth(parent.width, 0, Theme.listWidth + 20)
                height: parent.height
                x: (parent.width - width) / 2
                visible: pickerState.listView === ChooseSpeakerPageState.Skeleton
            }

            ThemeText {
                anchors.centerIn: parent
                visible: pickerState.listView === ChooseSpeakerPageState.Empty
                text: "暂无发音人"
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }

            // A first page that failed is no empty category: why, and "重试" for that category.
            DefaultErrorIndicator {
                anchors.fill: parent
                visible: pickerState.listView === ChooseSpeakerPageState.ListError
                message: pickerState.listErrorText
                retryEnabled: true
                onRetry: pickerState.retrySpeakers()
            }

            Paginator {
                anchors.fill: parent
                visible: pickerState.listView === ChooseSpeakerPageState.List
                isLoading: false
                isEmpty: false
                source: pickerState.speakers
                threshold: 100

                ListView {
                    id: list

                    objectName: "speakerList"
                    anchors.fill: parent
                    clip: true
                    topMargin: 12
                    bottomMargin: 12
                    spacing: 12
                    model: pickerState.speakers
                    // No current voice: the view gives the focus to a current row it makes again
                    // (after a page more came), which takes it from the row Tab moved to.
                    currentIndex: -1
                    boundsBehavior: Flickable.DragAndOvershootBounds
                    ScrollBar.vertical: AppScrollBar {}

                    delegate: SpeakerItemWidget {
                        required property int index
                        required property string name
                        required property string description
                        required property string avatarUrl
                        required property string sampleUrl
                        required property var tags

                        width: Theme.columnWidth(list.width, 20)
                        x: (list.width - width) / 2
                        speakerName: name
                        speakerDescription: description
                        avatar: avatarUrl
                        sample: sampleUrl
                        speakerTags: tags
                        onTapped: pickerState.choose(index)
                        // The list scrolls a voice the keyboard moved to into view.
                        onVisualFocusChanged: if (visualFocus) list.positionViewAtIndex(index, ListView.Contain)
                    }

                    footer: PaginatorFooter {
                        width: list.width
                        isLoadingMore: pickerState.isLoadingMore
                        hasMore: pickerState.hasMore
                        noMoreDelegate: Text {
                            textFormat: Text.PlainText
                            height: 40
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            text: "上面是所有的主播啦"
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 14
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }
}
