import QtQuick

// A drawn tick.
Item {
    id: mark

    property color color: "white"
    property real thickness: 1.5

    implicitWidth: 10
    implicitHeight: 10

    Rectangle {
        x: mark.width * 0.05
        y: mark.height * 0.55
        width: mark.width * 0.4
        height: mark.thickness
        radius: height / 2
        rotation: 45
        transformOrigin: Item.Left
        color: mark.color
    }

    Rectangle {
        x: mark.width * 0.33
        y: mark.height * 0.83
        width: mark.width * 0.8
        height: mark.thickness
        radius: height / 2
        rotation: -50
        transformOrigin: Item.Left
        color: mark.color
    }
}
