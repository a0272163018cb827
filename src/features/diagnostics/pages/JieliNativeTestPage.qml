import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The native plugin test bench: the same steps as the RCSP page, through the vendor plugin.
Page {
    id: page

    property var args: ({})

    readonly property color blue: "#1976D2"
    readonly property color amber: "#FFA000"
    readonly property color red: "#E53935"
    readonly property color green: "#43A047"
    readonly property color teal: "#00897B"

    background: Rectangle { color: Theme.background }

    JieliNativeTestPageState {
        id: nativeState
    }

    header: DiagAppBar {
        title: "蓝牙U盘测试"
        onQuickTestClicked: nativeState.quickTestPressed()
        onClearClicked: nativeState.clearLogs()
    }

    footer: DiagLogPanel {
        model: nativeState.logs
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: cards.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: cards

            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 16

            // ---- protocol ----
            Rectangle {
                width: cards.width
                height: protocol.implicitHeight + 24
                radius: 10
                color: Qt.rgba(0.1, 0.46, 0.82, 0.10)
                border.color: page.blue

                Column {
                    id: protocol

                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 4

                    ThemeText {
                        width: parent.width
                        text: "ⓘ 使用杰理官方SDK实现，依赖 jl_bluetooth_rcsp 插件"
                        color: Theme.onSurface
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                    }

                    ThemeText {
                        objectName: "pluginUnavailable"
                        visible: !nativeState.pluginAvailable
                        width: parent.width
                        text: "此平台没有可用的原生插件，所有操作都会失败"
                        color: page.red
                        font: Theme.bodyMedium
                        wrapMode: Text.Wrap
                    }
                }
            }

            // ---- scan ----
            DiagCard {
                width: cards.width
                title: "设备扫描"
                icon: "⌕"
                headerRight: [
                    CircularSpinner {
                        strokeWidth: 2
                        width: 20
                        height: 20
                        visible: nativeState.isScanning
                    },
                    DiagSmallButton {
                        text: nativeState.isScanning ? "停止" : "扫描"
                        glyph: nativeState.isScanning ? "■" : "⌕"
                        tint: nativeState.isScanning ? page.amber : page.blue
                        onClicked: nativeState.scanPressed()
                    }
                ]

                Rectangle {
                    width: parent.width
                    height: 200
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.outlineVariant

                    ThemeText {
                        anchors.centerIn: parent
                        visible: nativeState.deviceCount === 0
                        text: "暂无设备"
                        color: Theme.onSurfaceVariant
                        font: Theme.bodyMedium
                    }

                    ListView {
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        visible: nativeState.deviceCount > 0
                        model: nativeState.devices
                        spacing: 4

                        delegate: Rectangle {
                            id: tile

                            required property int index
                            required property string deviceId
                            required property string title
                            required property string subtitle

                            readonly property bool marked: nativeState.hasSelectedDevice && nativeState.selectedId === deviceId

                            width: ListView.view.width
                            height: Math.max(60, tileText.implicitHeight + 12)
                            radius: 6
                            color: marked ? Qt.rgba(0.1, 0.46, 0.82, 0.12) : "transparent"
                            border.color: marked ? page.blue : "transparent"

                            Column {
                                id: tileText

                                anchors.left: parent.left
                                anchors.leftMargin: 12
                                anchors.right: tileButton.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter

                                ThemeText {
                                    width: parent.width
                                    text: tile.title
                                    color: Theme.onSurface
                                    font: Theme.bodyLarge
                                    elide: Text.ElideRight
                                }

                                ThemeText {
                                    width: parent.width
                                    text: tile.subtitle
                                    color: Theme.onSurfaceVariant
                                    font: Theme.bodySmall
                                }
                            }

                            DiagSmallButton {
                                id: tileButton

                                readonly property bool offersDisconnect: nativeState.isConnected && tile.marked

                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: offersDisconnect ? "断开" : "连接"
                                tint: offersDisconnect ? page.red : page.blue
                                onClicked: offersDisconnect ? nativeState.disconnectPressed() : nativeState.connectRow(tile.index)
                            }
                        }
                    }
                }
            }

            // ---- device detail ----
            DiagCard {
                width: cards.width
                visible: nativeState.hasSelectedDevice
                title: "设备详情"
                icon: "ⓘ"

                Repeater {
                    model: nativeState.detailRows

                    delegate: DiagInfoRow {
                        required property var modelData

                        width: parent ? parent.width : 0
                        label: modelData.label
                        value: modelData.value
                        valueColor: modelData.tone === "green" ? page.green : modelData.tone === "red" ? page.red : Theme.onSurface
                    }
                }
            }

            // ---- device information ----
            DiagCard {
                width: cards.width
                visible: nativeState.isConnected
                title: "认证信息"
                icon: "※"
                headerRight: [
                    Rectangle {
                        width: verified.implicitWidth + 16
                        height: 24
                        radius: 12
                        color: page.green

                        Text {
                            id: verified

                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: "✓ 已认证"
                            color: "white"
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 12
                        }
                    }
                ]

                Repeater {
                    model: nativeState.identityRows

                    delegate: Row {
                        required property var modelData

                        spacing: 8

                        ThemeText {
                            width: 100
                            text: modelData.label
                            color: Theme.onSurfaceVariant
                            font: Theme.bodyMedium
                        }

                        Rectangle {
                            width: hexText.implicitWidth + 12
                            height: 22
                            radius: 4
                            color: Theme.surfaceContainerHigh

                            Text {
                                id: hexText

                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: modelData.hex
                                color: Theme.onSurface
                                font.family: "monospace"
                                font.pixelSize: 13
                                font.bold: true
                            }
                        }

                        ThemeText {
                            visible: modelData.decimal.length > 0
                            text: "(" + modelData.decimal + ")"
                            color: Theme.onSurfaceVariant
                            font: Theme.bodyMedium
                        }
                    }
                }

                Row {
                    spacing: 8

                    ThemeText {
                        width: 100
                        text: "UUID"
                        color: Theme.onSurfaceVariant
                        font: Theme.bodyMedium
                    }

                    Text {
                        textFormat: Text.PlainText
                        text: nativeState.hasUuid ? nativeState.uuid : "未获取"
                        color: Theme.onSurface
                        font.family: "monospace"
                        font.pixelSize: 12
                    }

                    DiagSmallButton {
                        text: nativeState.hasUuid ? "复制" : "获取"
                        glyph: nativeState.hasUuid ? "⧉" : "⤓"
                        tint: page.blue
                        onClicked: nativeState.uuidPressed()
                    }
                }

                Repeater {
                    model: nativeState.infoRows

                    delegate: DiagInfoRow {
                        required property var modelData

                        width: parent ? parent.width : 0
                        label: modelData.label
                        value: modelData.value
                        valueColor: modelData.tone === "green" ? page.green : modelData.tone === "red" ? page.red : Theme.onSurface
                    }
                }
            }

            // ---- storage ----
            NativeStorageCard {
                width: cards.width
                visible: nativeState.isConnected
                pageState: nativeState
            }
        }
    }
}
