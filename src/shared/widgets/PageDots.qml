import QtQuick
import Miravo

// One dot per page, centred; the current page's dot in its own colour (the category pager
// highlights it, the banner carousel draws it fainter than the others).
Row {
    id: dots

    property int count: 0
    property int currentIndex: 0
    property real dotSize: 6
    property color color: Theme.outline
    property color currentColor: Theme.primary

    spacing: dotSize
    visible: count > 1

    Repeater {
        // Everything a dot needs travels in its model entry.
        model: Array.from({ length: dots.count }, (_, i) => ({
            size: dots.dotSize,
            color: i === dots.currentIndex ? dots.currentColor : dots.color
        }))

        Rectangle {
            required property var modelData

            objectName: "pageDot"
            width: modelData.size
            height: modelData.size
            radius: modelData.size / 2
            color: modelData.color
        }
    }
}
