import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Miravo

// The audio files on a connected loudspeaker: how full it is, delete, clean, add works.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    DeviceManagePageState {
        id: manageState

        args: page.args
        onReloadFinished: list.refreshing = false
    }

    header: AppBar {
        title: "音频管理"
    }

    BluetoothOffHint {
        anchors.fill: parent
        visible: manageState.bluetoothOff
        noAdapter: manageState.noAdapter
    }

    Item {
        anchors.fill: parent
        visible: !manageState.bluetoothOff

        DefaultLoadingIndicator {
            anchors.fill: list
            visible: manageState.loading
        }

        Flickable {
            id: list

            property bool refreshing: false

            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buttons.top
            anchors.bottomMargin: 12
            visible: !manageState.loading
            contentWidth: width
            contentHeight: column.implicitHeight + 24
            clip: true
            boundsMovement: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            Column {
                id: column

                // A centred column on a wide window, as wide as the works list.
                width: Theme.columnWidth(list.width, 24)
                x: (list.width - width) / 2
                y: 12
                spacing: 12

                // The device card with the used share.
                Rectangle {
                    width: parent.width
                    height: 84
                    radius: 10
                    color: Theme.surfaceContainer

                    ProductTile {
                        id: tile

                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        vid: manageState.vid
                        pid: manageState.pid
                    }
                    Column {
                        anchors.left: tile.right
                        anchors.leftMargin: 12
                        anchors.right: ring.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4

                        ThemeText {
                            width: parent.width
                            text: manageState.displayName
                            font: Theme.titleSmall
                            color: Theme.onSurface
                            elide: Text.ElideRight
                        }
                        ThemeText {
                            width: parent.width
                            text: manageState.linkLost ? "未连接" : DeviceProducts.name(manageState.vid, manageState.pid)
                            font: Theme.bodySmall
                            color: manageState.linkLost ? Theme.error : Theme.onSurfaceVariant
                            elide: Text.ElideRight
                        }
                    }
                    Item {
                        id: ring

                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 45
                        height: 45

                        Shape {
                            anchors.fill: parent
                            layer.enabled: true
                            layer.samples: 4

                            ShapePath {
                                strokeColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                strokeWidth: 4
                                fillColor: "transparent"
                                PathAngleArc { centerX: 22.5; centerY: 22.5; radiusX: 20.5; radiusY: 20.5; startAngle: 0; sweepAngle: 360 }
                            }
                            ShapePath {
                                strokeColor: manageState.usedPercent > 0 ? Theme.primary : "transparent"
                                strokeWidth: 4
                                fillColor: "transparent"
                                capStyle: ShapePath.RoundCap
                                PathAngleArc {
                                    centerX: 22.5; centerY: 22.5; radiusX: 20.5; radiusY: 20.5
                                    startAngle: -90
                                    sweepAngle: 360 * manageState.usedPercent / 100
                                }
                            }
                        }
                        ThemeText {
                            objectName: "usedPercent"
                            anchors.centerIn: parent
                            text: manageState.usedPercent + "%"
                            font: Theme.labelSmall
                            color: Theme.onSurface
                        }
                    }
                }

                ThemeText {
                    text: "音频列表"
                    font: Theme.titleSmall
                    color: Theme.onSurface
                }

                ThemeText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: manageState.fileCount === 0
                    text: "暂无音频文件"
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }

                Column {
                    width: parent.width
                    visible: manageState.fileCount > 0

                    Repeater {
                        model: manageState.files

                        delegate: Item {
                            id: fileRow

                            required property int index
                            required property string name

                            width: column.width
                            height: 48

                            ThemeText {
                                anchors.left: parent.left
                                anchors.right: deleteButton.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: fileRow.name
                                font: Theme.bodyMedium
                                color: Theme.onSurface
                                elide: Text.ElideRight
                            }
                            AbstractButton {
                                id: deleteButton

                                objectName: "deleteFile"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: deleteRow.implicitWidth + 16
                                height: 36
                                focusPolicy: Qt.StrongFocus
                                onClicked: manageState.deleteAt(fileRow.index)
                                background: Rectangle {
                                    radius: 6
                                    color: deleteButton.hovered ? Theme.surfaceContainerHigh : "transparent"
                                    border.width: deleteButton.visualFocus ? 2 : 0
                                    border.color: Theme.primary
                                }
                                contentItem: Row {
                                    id: deleteRow

                                    spacing: 4
                                    leftPadding: 8

                                    SvgIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 16
                                        height: 16
                                        source: "qrc:/assets/svgs/ic_audio_delete.svg"
                                        color: Theme.onSurface
                                    }
                                    ThemeText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "删除"
                                        font: Theme.labelMedium
                                        color: Theme.onSurface
                                    }
                                }
                            }
                            AppDivider {
                                anchors.bottom: parent.bottom
                                width: parent.width
                            }
                        }
                    }
                }

                AbstractButton {
                    id: cleanButton

                    objectName: "cleanStorage"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: cleanRow.implicitWidth + 16
                    height: 32
                    focusPolicy: Qt.StrongFocus
                    onClicked: manageState.clean()
                    background: Rectangle {
                        radius: 6
                        color: cleanButton.hovered ? Theme.surfaceContainerHigh : "transparent"
                        border.width: cleanButton.visualFocus ? 2 : 0
                        border.color: Theme.primary
                    }
                    contentItem: Row {
                        id: cleanRow

                        spacing: 4
                        leftPadding: 8

                        SvgIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            source: "qrc:/assets/svgs/ic_cleaning.svg"
                            color: Theme.onSurfaceVariant
                        }
                        ThemeText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "一键清理内存"
                            font: Theme.labelMedium
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }

        PullToRefresh {
            anchors.fill: list
            visible: list.visible
            target: list
            refreshing: list.refreshing
            onRefreshRequested: {
                list.refreshing = true;
                manageState.reload();
            }
        }

        Row {
            id: buttons

            // Under the list's column.
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            width: column.width
            spacing: 12

            PrimaryButton {
                objectName: "addAudioButton"
                width: (buttons.width - buttons.spacing) / 2
                text: "添加音频"
                onClicked: manageState.addAudio()
            }
            OutlinedButton {
                objectName: "importButton"
                width: (buttons.width - buttons.spacing) / 2
                text: "本地导入"
                onClicked: manageState.importLocal()
            }
        }
    }
}
