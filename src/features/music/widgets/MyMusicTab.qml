import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The user's own uploads in the music picker: rows come in and go out animated; a long press
// (or a right-click) deletes one after a confirmation.
Item {
    id: root

    property SelectMusicPageState pageState
    readonly property int view: pageState ? pageState.userView : SelectMusicPageState.UserLoading

    CircularSpinner {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        visible: root.view === SelectMusicPageState.UserLoading
    }

    AuthRequiredWidget {
        anchors.centerIn: parent
        visible: root.view === SelectMusicPageState.UserSignInNeeded
        message: "登录后可查看我的音乐"
        icon: "qrc:/assets/svgs/ic_nav_music.svg"
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        visible: root.view === SelectMusicPageState.UserError

        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width - 32)
            text: root.pageState ? root.pageState.userError : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
        OutlinedButton {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            onClicked: root.pageState.retryUser()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        visible: root.view === SelectMusicPageState.UserEmpty

        SvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 53
            height: 53
            source: "qrc:/assets/svgs/ic_nav_music.svg"
            color: Theme.onSurfaceVariant
            opacity: 0.5
        }
        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "暂无上传的音乐"
            font: Theme.bodyMedium
            color: Theme.onSurface
        }
        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "点击下方按钮上传本地音乐"
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
    }

    ThemeText {
        anchors.centerIn: parent
        visible: root.view === SelectMusicPageState.UserNoResults
        text: "暂无搜索结果"
        font: Theme.bodyMedium
        color: Theme.onSurfaceVariant
    }

    // The list is made afresh each time it shows again.
    Loader {
        anchors.fill: parent
        active: root.view === SelectMusicPageState.UserList
        sourceComponent: Paginator {
            isLoading: false
            isEmpty: false
            source: root.pageState
            threshold: 200

            ListView {
                id: tracks

                objectName: "userMusicList"
                anchors.fill: parent
                clip: true
                topMargin: 12
                bottomMargin: 12
                model: root.pageState.userRows
                // No current row: the view gives the focus to a current row it makes again,
                // which takes it from the row Tab moved to.
                currentIndex: -1
                boundsBehavior: Flickable.DragAndOvershootBounds
                ScrollBar.vertical: AppScrollBar {}
                onContentYChanged: root.pageState.setUserScrollOffset(Math.max(0, contentY - originY + topMargin))

                add: Transition {
                    NumberAnimation { property: "scale"; from: 0; to: 1; duration: 300 }
                }
                remove: Transition {
                    SequentialAnimation {
                        NumberAnimation { property: "x"; to: tracks.width; duration: 500; easing.type: Easing.InOutQuad }
                        NumberAnimation { property: "height"; to: 0; duration: 500; easing.type: Easing.OutQuad }
                    }
                }
                displaced: Transition {
                    NumberAnimation { property: "y"; duration: 300 }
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
                    pressable: true
                    onChosen: root.pageState.chooseUser(index)
                    onLongPressed: root.pageState.askDelete(index)
                    // The list scrolls a row the keyboard moved to into view.
                    onVisualFocusChanged: if (visualFocus) tracks.positionViewAtIndex(index, ListView.Contain)
                }

                footer: PaginatorFooter {
                    width: tracks.width
                    visible: root.pageState.userFooterShown
                    isLoadingMore: root.pageState.userLoadingMore
                    hasMore: root.pageState.userHasMore
                }

                Connections {
                    target: root.pageState

                    function onRestoreUserOffset(offset) {
                        tracks.contentY = tracks.originY - tracks.topMargin
                            + Math.min(offset, Math.max(0, tracks.contentHeight + tracks.topMargin
                                                         + tracks.bottomMargin - tracks.height));
                    }
                }
            }
        }
    }
}
