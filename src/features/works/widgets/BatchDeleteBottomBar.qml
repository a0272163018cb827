import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The bar of select mode: "取消" leaves it, "删除" deletes the selection (inactive while
// nothing is selected).
Rectangle {
    id: bar

    property bool hasSelection: false

    signal cancelRequested()
    signal deleteRequested()

    implicitHeight: 72
    color: Theme.surfaceContainerLow

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.divider
    }

    RowLayout {
        readonly property real rowWidth: Theme.columnWidth(bar.width, 32, Theme.formWidth)

        x: (bar.width - rowWidth) / 2
        width: rowWidth
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        OutlinedButton {
            objectName: "batchCancel"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "取消"
            onClicked: bar.cancelRequested()
        }
        PrimaryButton {
            objectName: "batchDelete"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: "删除"
            enabled: bar.hasSelection
            opacity: bar.hasSelection ? 1 : 0.5
            onClicked: bar.deleteRequested()
        }
    }
}
