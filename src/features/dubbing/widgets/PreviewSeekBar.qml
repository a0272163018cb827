import QtQuick
import QtQuick.Templates as T
import Miravo

// The preview's seek slider over its buffer indicator: the played part, then what the engine
// already holds, then the rest, each in its own colour. Arrow keys move it while it has the focus;
// Home and End jump to its ends.
T.Slider {
    id: bar

    // 0..1 of the preview: the playing position and the part the engine holds.
    property real progress: 0
    property real buffered: 0
    // A drag or an arrow key ended at `value`.
    signal seekRequested(real value)

    from: 0
    to: 1
    focusPolicy: Qt.TabFocus
    wheelEnabled: false
    stepSize: 0.01
    implicitWidth: 200
    implicitHeight: 24
    // Follows the playing position except while the user drags the thumb.
    Binding on value {
        when: !bar.pressed
        value: Math.max(0, Math.min(1, bar.progress))
        restoreMode: Binding.RestoreNone
    }
    onPressedChanged: {
        if (!pressed)
            bar.seekRequested(value);
    }
    Keys.onReleased: event => {
        if (!event.isAutoRepeat && (event.key === Qt.Key_Left || event.key === Qt.Key_Right))
            bar.seekRequested(value);
    }
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Home && event.key !== Qt.Key_End)
            return;
        event.accepted = true;
        if (event.isAutoRepeat)
            return;
        bar.value = event.key === Qt.Key_Home ? bar.from : bar.to;
        bar.moved();
        bar.seekRequested(bar.value);
    }

    background: Item {
        x: bar.leftPadding
        y: bar.topPadding + (bar.availableHeight - height) / 2
        width: bar.availableWidth
        height: 4

        Rectangle {
            objectName: "seekRest"
            anchors.fill: parent
            radius: 2
            color: Theme.outline
        }

        Rectangle {
            objectName: "seekBuffered"
            width: parent.width * Math.max(0, Math.min(1, bar.buffered))
            height: parent.height
            radius: 2
            color: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.6)
        }

        Rectangle {
            objectName: "seekPlayed"
            width: parent.width * bar.visualPosition
            height: parent.height
            radius: 2
            color: Theme.primary
        }
    }

    handle: Rectangle {
        x: bar.leftPadding + bar.visualPosition * (bar.availableWidth - width)
        y: bar.topPadding + (bar.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 7
        color: Theme.primary

        FocusRing {
            control: bar
            margin: 3
            radius: 10
        }
    }
}
