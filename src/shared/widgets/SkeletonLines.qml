import QtQuick
import Miravo

// Grey bars standing for lines of text in a skeleton; the last line is shorter.
Column {
    id: lines

    property int count: 2
    property real lineHeight: 14
    property bool animated: true

    spacing: lineHeight / 2

    Repeater {
        // Everything a bar needs travels in its model entry.
        model: Array.from({ length: lines.count }, (_, i) => ({
            width: i === lines.count - 1 && lines.count > 1 ? lines.width * 0.6 : lines.width,
            height: lines.lineHeight,
            animated: lines.animated
        }))

        SkeletonBox {
            required property var modelData

            width: modelData.width
            height: modelData.height
            animated: modelData.animated
        }
    }
}
