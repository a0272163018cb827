import QtQuick
import QtQuick.Templates as T
import Miravo

// Pages that swipe sideways and wrap around (after the last comes the first), advancing by
// themselves every `interval` ms; the advance pauses while the user drags. Page dots sit near
// the bottom edge. Delegates get the usual `index` and `modelData`/roles of the model.
// A Tab stop with its ring: the arrows turn to the page before or after, and a click, Enter or
// Space on the page in view gives `activated(index)`; the pages stay while the keyboard is on it.
T.Control {
    id: carousel

    signal activated(int index)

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
    // The height of the carousel's foot that something drawn over it covers.
    property real coveredFoot: 0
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

    focusPolicy: Qt.StrongFocus
    Keys.onPressed: event => {
        if (event.modifiers & (Qt.AltModifier | Qt.ControlModifier | Qt.MetaModifier))
            return;
        switch (event.key) {
        case Qt.Key_Left: view.decrementCurrentIndex(); break;
        case Qt.Key_Right: view.incrementCurrentIndex(); break;
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            if (!event.isAutoRepeat && view.count > 0)
                carousel.activated(view.currentIndex);
            break;
        default: return;
        }
        event.accepted = true;
    }

    TapHandler {
        onTapped: if (view.count > 0) carousel.activated(view.currentIndex)
    }

    // Inside: the frame around the carousel clips what lies outside. Above the foot that
    // something drawn over the carousel covers.
    FocusRing {
        margin: 0
        radius: 0
        anchors.bottomMargin: carousel.coveredFoot
    }

    Timer {
        interval: carousel.interval
        repeat: true
        running: carousel.interval > 0 && view.count > 1 && !view.moving && !view.dragging && carousel.visible
                 && !carousel.visualFocus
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
