import QtQuick
import Miravo

// The first load of a list: a spinner in the middle of the space it is given.
Item {
    objectName: "loadingIndicator"
    implicitWidth: 36
    implicitHeight: 36

    CircularSpinner {
        anchors.centerIn: parent
    }
}
