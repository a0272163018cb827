import QtQuick
import Miravo

// Pull-to-refresh over a vertical Flickable: dragging past its top edge shows a header that
// grows with the pull; letting go past the trigger emits `refreshRequested`. On the desktop the
// wheel pulls too: turned towards the top while the list is already there, its notches grow the
// header, and reaching the trigger emits `refreshRequested`. While `refreshing` the header stays
// with a turning spinner. Lay it over the Flickable; it only looks at wheel events, which still
// reach the list.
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
    // How far one wheel notch pulls: with the trigger at 80 it takes three deliberate notches,
    // never a nudge.
    property real wheelNotchDistance: 30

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

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        enabled: root.target !== null

        onWheel: wheel => {
            wheel.accepted = false; // the list scrolls as ever
            const step = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y
                                                  : wheel.angleDelta.y / 120 * root.wheelNotchDistance;
            if (pull.wheel(step, root.target.atYBeginning))
                root.refreshRequested();
            wheelRest.restart();
        }
    }

    // A wheel that comes to rest short of the trigger lets the header go back.
    Timer {
        id: wheelRest

        interval: 400
        onTriggered: pull.endWheel()
    }

    Rectangle {
        id: header

        objectName: "pullHeader"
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

            ThemeText {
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
