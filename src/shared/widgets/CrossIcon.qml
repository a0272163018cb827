import QtQuick

// A drawn "x" (close and clear icons), in any colour and size.
Item {
    id: icon

    property color color: "black"
    property real thickness: Math.max(1.5, width / 10)

    implicitWidth: 20
    implicitHeight: 20

    Repeater {
        model: [45, -45]

        Rectangle {
            required property int modelData

            anchors.centerIn: parent
            width: Math.SQRT2 * Math.min(icon.width, icon.height) * 0.7
            height: icon.thickness
            radius: height / 2
            rotation: modelData
            color: icon.color
        }
    }
}
