import QtQuick
import Miravo

// A round image from the network, `size` × `size`, scaled to cover.
Item {
    id: root

    property string url
    property real size: 40
    property int fillMode: Image.PreserveAspectCrop
    readonly property int status: picture.status

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    RoundedImage {
        id: picture

        anchors.fill: parent
        source: root.url
        fillMode: root.fillMode
        asynchronous: true
        sourceSize.width: root.size * 2
        sourceSize.height: root.size * 2
        radius: root.size / 2
    }
}
