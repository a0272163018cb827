import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The scroll bar of the theme: a 10 px thumb, 2 px from the edge, at least 48 px long.
ScrollBar {
    id: bar

    readonly property real length: orientation === Qt.Vertical ? height : width

    padding: 2
    minimumSize: length > 0 ? Math.min(1, 48 / length) : 0

    contentItem: Rectangle {
        implicitWidth: 10
        implicitHeight: 10
        radius: 6
        color: Theme.scrollBarThumb
        opacity: bar.policy === ScrollBar.AlwaysOn || bar.active ? 1 : 0

        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }
}
