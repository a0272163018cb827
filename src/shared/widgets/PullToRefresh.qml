import QtQuick
import Miravo

// Pull-to-refresh over a vertical Flickable: dragging past its top edge shows a header that
// grows with the pull; letting go past the trigger emits `refreshRequested`. While
// `refreshing` the header stays with a turning spinner. Lay it over the Flickable; it takes no
// input itself.
Item {
    id: root

    property Flickable target: null
    property bool refreshing: false
    property color color: Theme.primary
    property color backgroundColor: Theme.surfaceContainerLowest
    property real strokeWidth: 2.5
    // Distance from the top at which the header comes to rest.
    property real edgeOffset: 0
    property alias triggerDistance: pull.triggerDistance

    signal refreshRequested()

    PullToRefreshState {
        id: pull

        pullDistance: root.target ? -root.target.verticalOvershoot : 0
        refreshing: root.refreshing
    }

    Connections {
        target: root.target
        enabled: root.visible

        function onDragEnded() {
            if (pull.release())
                root.refreshRequested();
        }
    }

    Rectangle {
        id: header

        readonly property real restY: root.edgeOffset + 16

        anchors.horizontalCenter: parent.horizontalCenter
        y: pull.phase === PullToRefreshState.Refreshing ? restY
                                                         : root.edgeOffset - height + pull.progress * (16 + height)
        visible: pull.phase !== PullToRefreshState.Idle
        opacity: pull.phase === PullToRefreshState.Refreshing ? 1 : pull.progress
        width: row.implicitWidth + 24
        height: 36
        radius: height / 2
        color: root.backgroundColor
        border.color: Theme.outline
        border.width: 0.5

        Behavior on y {
            enabled: pull.phase === PullToRefreshState.Refreshing
            NumberAnimation { duration: 150 }
        }

        Row {
            id: row

            anchors.centerIn: parent
            spacing: 8

            CircularSpinner {
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                strokeWidth: root.strokeWidth
                color: root.color
                running: pull.phase === PullToRefreshState.Refreshing
                progress: pull.progress
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: pull.phase === PullToRefreshState.Refreshing ? RefreshTexts.refreshing
                    : pull.phase === PullToRefreshState.Armed ? RefreshTexts.releaseToRefresh
                    : RefreshTexts.pullDownToRefresh
                font: Theme.labelLarge
                color: Theme.onSurfaceVariant
            }
        }
    }
}
