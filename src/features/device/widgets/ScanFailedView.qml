import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A scan that found nothing: the picture, "扫描失败", the message and "重新扫描". A page may put
// a header above it.
Flickable {
    id: view

    property string message
    property Component header: null

    signal retry()

    contentWidth: width
    contentHeight: column.implicitHeight + 20
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column

        x: 10
        y: 10
        width: view.width - 20

        Loader {
            width: parent.width
            active: view.header !== null
            sourceComponent: view.header
        }
        Item { width: 1; height: 112 }
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 100
            sourceSize.width: 200
            sourceSize.height: 200
            source: "qrc:/assets/svgs/ic_scan_failed.svg"
        }
        Item { width: 1; height: 12 }
        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "扫描失败"
            font: Theme.titleMedium
            color: Theme.onSurface
        }
        Item { width: 1; height: 12 }
        ThemeText {
            width: parent.width
            text: view.message
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20 }
        PrimaryButton {
            objectName: "rescanButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 174
            text: "重新扫描"
            onClicked: view.retry()
        }
    }
}
