import QtQuick
import Miravo

// Pages that swipe sideways and wrap around (after the last comes the first), advancing by
// themselves every `interval` ms; the advance pauses while the user drags. Page dots sit near
// the bottom edge. Delegates get the usual `index` and `modelData`/roles of the model.
Item {
    id: carousel

    property alias model: view.model
    property alias delegate: view.delegate
    property alias currentIndex: view.currentIndex
    readonly property int count: view.count
    // 0 turns the automatic advance off.
    property int interval: 3000
    property int transitionDuration: 300
    property bool showDots: true
    // From the bottom edge to the dots: more where something is drawn over the carousel's foot.
    property real dotsMargin: 10
    property alias dots: pageDots

    PathView {
        id: view

        anchors.fill: parent
        clip: true
        interactive: count > 1
        snapMode: PathView.SnapOneItem
        highlightRangeMode: PathView.StrictlyEnforceRange
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightMoveDuration: carousel.transitionDuration
        pathItemCount: Math.max(1, Math.min(3, count))
        // Pages lie side by side, one page width apart, the current one centred.
        path: Path {
            startX: view.width / 2 - view.pathItemCount * view.width / 2
            startY: view.height / 2

            PathLine {
                x: view.width / 2 + view.pathItemCount * view.width / 2
                y: view.height / 2
            }
        }
    }

    Timer {
        interval: carousel.interval
        repeat: true
        running: carousel.interval > 0 && view.count > 1 && !view.moving && !view.dragging && carousel.visible
        onTriggered: view.incrementCurrentIndex()
    }

    PageDots {
        id: pageDots

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: carousel.dotsMargin
        visible: carousel.showDots && count > 1
        // Over the pictures: white dots, the current one fainter than the others.
        color: "white"
        currentColor: Qt.rgba(1, 1, 1, 0.4)
        count: view.count
        currentIndex: view.currentIndex
    }
}
