import QtQuick
import Qt5Compat.GraphicalEffects
import Miravo

// A round image from the network, `size` × `size`, scaled to cover.
Item {
    id: root

    property string url
    property real size: 40
    property int fillMode: Image.PreserveAspectCrop

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    Image {
        id: image

        anchors.fill: parent
        visible: false
        source: root.url
        fillMode: root.fillMode
        asynchronous: true
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
    }

    Rectangle {
        id: roundMask

        anchors.fill: parent
        visible: false
        radius: root.size / 2
    }

    OpacityMask {
        anchors.fill: parent
        source: image
        maskSource: roundMask
    }
}
