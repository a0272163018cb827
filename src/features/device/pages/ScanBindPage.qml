import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Finds loudspeakers nearby and binds the one the user picks.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    ScanBindPageState {
        id: scanState

        args: page.args
    }

    header: AppBar {
        title: "搜索设备"
    }

    BluetoothOffHint {
        anchors.fill: parent
        visible: scanState.bluetoothOff
        noAdapter: scanState.noAdapter
    }

    ScanFailedView {
        anchors.fill: parent
        visible: !scanState.bluetoothOff && scanState.scanFailed
        message: "长时间未发现设备，请点击重试"
        onRetry: scanState.retryScan()
    }

    Flickable {
        id: list

        anchors.fill: parent
        visible: !scanState.bluetoothOff && !scanState.scanFailed
        contentWidth: width
        contentHeight: column.implicitHeight + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: column

            x: 10
            y: 10
            width: list.width - 20
            spacing: 12

            ThemeText {
                objectName: "scanStatus"
                text: scanState.scanning ? "正在搜索设备……" : "搜索完成"
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }

            Repeater {
                model: scanState.devices

                delegate: Item {
                    id: row

                    required property int index
                    required property string name
                    required property string productName
                    required property int vid
                    required property int pid
                    required property bool bound

                    width: column.width
                    height: card.implicitHeight

                    DeviceCard {
                        id: card

                        anchors.fill: parent
                        name: row.name
                        productName: row.productName
                        vid: row.vid
                        pid: row.pid
                        // The card itself does nothing: its 绑定 button is the stop.
                        focusPolicy: Qt.NoFocus

                        Rectangle {
                            visible: row.bound
                            width: boundText.implicitWidth + 20
                            height: boundText.implicitHeight + 10
                            radius: 6
                            color: "transparent"
                            border.color: Theme.outline
                            border.width: 1

                            ThemeText {
                                id: boundText

                                anchors.centerIn: parent
                                text: "已绑定"
                                font: Theme.labelMedium
                                color: Theme.onSurfaceVariant
                            }
                        }
                        PrimaryButton {
                            objectName: "bindButton"
                            visible: !row.bound
                            text: "绑定"
                            onClicked: scanState.bind(row.index)
                        }
                    }
                }
            }

            CircularSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: scanState.scanning && scanState.deviceCount === 0
                size: 32
            }
        }
    }
}
