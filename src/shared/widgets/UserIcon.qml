import QtQuick
import Miravo

// The user's avatar, 60 × 60 and round; the default picture when there is no address (and
// then nothing is fetched).
Item {
    id: root

    property string url

    implicitWidth: 60
    implicitHeight: 60

    CircleImage {
        visible: root.url !== ""
        url: root.url
        size: 60
        fillMode: Image.Stretch
    }

    Image {
        visible: root.url === ""
        width: 60
        height: 60
        source: "qrc:/assets/svgs/ic_user.svg"
        sourceSize.width: 120
        sourceSize.height: 120
    }
}
