import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Puts one local audio file onto a loudspeaker picked from a scan.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    DeviceSendPageState {
        id: sendState

        args: page.args
    }

    header: AppBar {
        title: "发送设备"
    }

    BluetoothOffHint {
        anchors.fill: parent
        visible: sendState.bluetoothOff
        noAdapter: sendState.noAdapter
    }

    Component {
        id: fileBox

        Rectangle {
            width: parent ? parent.width : 0
            height: fileText.implicitHeight + 24
            radius: 10
            color: Theme.surfaceContainer

            ThemeText {
                id: fileText

                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                text: sendState.fileName
                font: Theme.bodyMedium
                color: Theme.onSurface
                elide: Text.ElideMiddle
            }
        }
    }

    ScanFailedView {
        anchors.fill: parent
        visible: !sendState.bluetoothOff && sendState.scanFailed
        message: "长时间未发现设备，请点击重试"
        header: fileBox
        onRetry: sendState.retryScan()
    }

    Item {
        anchors.fill: parent
        visible: !sendState.bluetoothOff && !sendState.scanFailed

        Flickable {
            id: list

            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: sendButton.top
            anchors.bottomMargin: 12
            contentWidth: width
            contentHeight: column.implicitHeight + 20
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            Column {
                id: column

                // A centred column on a wide window, as wide as the works list.
                width: Theme.columnWidth(list.width, 20)
                x: (list.width - width) / 2
                y: 10
                spacing: 12

                Loader {
                    width: parent.width
                    sourceComponent: fileBox
                }

                ThemeText {
                    objectName: "sendScanStatus"
                    text: sendState.scanning ? "正在搜索设备……" : "搜索完成，找到 " + sendState.deviceCount + " 个设备"
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }

                Repeater {
                    model: sendState.devices

                    delegate: Item {
                        id: row

                        required property int index
                        required property string name
                        required property string productName
                        required property int vid
                        required property int pid
                        required property bool selected

                        width: column.width
                        height: card.implicitHeight

                        DeviceCard {
                            id: card

                            anchors.fill: parent
                            name: row.name
                            productName: row.productName
                            vid: row.vid
                            pid: row.pid
                            onClicked: sendState.toggleSelection(row.index)

                            Rectangle {
                                width: 22
                                height: 22
                                radius: 11
                                color: "transparent"
                                border.width: row.selected ? 6 : 1.5
                                border.color: row.selected ? Theme.primary : Theme.outline
                            }
                        }
                    }
                }

                CircularSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: sendState.scanning && sendState.deviceCount === 0
                    size: 32
                }
            }
        }

        PrimaryButton {
            id: sendButton

            objectName: "sendButton"
            // Under the list's column.
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: Theme.columnWidth(parent.width, 24)
            text: "发送到设备"
            enabled: sendState.canSend
            onClicked: sendState.send()
        }
    }
}
