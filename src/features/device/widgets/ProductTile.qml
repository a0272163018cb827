import QtQuick
import Miravo

// The 60 × 60 tile of a loudspeaker product: its picture with corners rounded by 8, or the
// Bluetooth-audio icon on a 10 % tint of the product's colour.
Item {
    id: tile

    property int vid: 0
    property int pid: 0
    readonly property string image: DeviceProducts.image(vid, pid)
    readonly property color tint: DeviceProducts.color(vid, pid)

    implicitWidth: 60
    implicitHeight: 60

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.1)
        visible: tile.image === ""

        SvgIcon {
            anchors.centerIn: parent
            width: 36
            height: 36
            source: "qrc:/assets/svgs/ic_bluetooth_audio.svg"
            color: tile.tint
        }
    }

    RoundedImage {
        anchors.fill: parent
        visible: tile.image !== ""
        source: tile.image
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: 120
        sourceSize.height: 120
        radius: 8
    }
}
