import QtQuick
import Miravo

// A further page loading: a small spinner with room above and below.
Item {
    implicitWidth: 24
    implicitHeight: 24 + 2 * 16

    CircularSpinner {
        anchors.centerIn: parent
        size: 24
        strokeWidth: 2
    }
}
