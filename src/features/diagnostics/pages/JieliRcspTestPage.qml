import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The RCSP test bench: scan, connect, identity, storage browsing, uploads and batches on a
// connection of the page's own, every step in the log at the bottom.
Page {
    id: page

    property var args: ({})

    readonly property color blue: "#1976D2"
    readonly property color amber: "#FFA000"
    readonly property color red: "#E53935"
    readonly property color green: "#43A047"
    readonly property color teal: "#00897B"

    background: Rectangle { color: Theme.background }

    JieliRcspTestPageState {
        id: rcsp
    }

    header: DiagAppBar {
        title: "自研 RCSP测试"
        onQuickTestClicked: rcsp.quickTestPressed()
        onClearClicked: rcsp.clearLogs()
    }

    footer: DiagLogPanel {
        model: rcsp.logs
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

            // ---- scan ----
            DiagCard {
                width: cards.width
                title: "设备扫描"
                icon: "⌕"
                headerRight: [
                    CircularSpinner {
                        strokeWidth: 2
                        width: 18
                        height: 18
                        visible: rcsp.isScanning
                    },
                    DiagSmallButton {
                        objectName: "scanButton"
                        text: rcsp.isScanning ? "停止" : "扫描"
                        glyph: rcsp.isScanning ? "■" : "⌕"
                        tint: rcsp.isScanning ? page.amber : page.blue
                        onClicked: rcsp.scanPressed()
                    }
                ]

                Rectangle {
                    width: parent.width
                    height: 200
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.outlineVariant

                    Column {
                        anchors.centerIn: parent
                        visible: rcsp.deviceCount === 0
                        spacing: 6

                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "⊘"
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 28
                        }

                        ThemeText {
                            text: "暂无设备"
                            color: Theme.onSurfaceVariant
                            font: Theme.bodyMedium
                        }
                    }

                    ListView {
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        visible: rcsp.deviceCount > 0
                        model: rcsp.devices
                        spacing: 4

                        delegate: Rectangle {
                            id: tile

                            required property int index
                            required property string deviceId
                            required property string name
                            required property int rssi
                            required property bool selected

                            objectName: "scanTile"
                            width: ListView.view.width
                            // The name and two lines of detail: the tile grows to hold them.
                            height: Math.max(60, tileLines.implicitHeight + 12)
                            radius: 6
                            color: selected ? Qt.rgba(0.1, 0.46, 0.82, 0.12) : "transparent"
                            border.color: selected ? page.blue : "transparent"

                            Rectangle {
                                id: badge

                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                width: 32
                                height: 32
                                radius: 16
                                color: page.blue
                                opacity: tile.selected ? 1 : 0.55

                                Image {
                                    anchors.centerIn: parent
                                    width: 18
                                    height: 18
                                    sourceSize: Qt.size(18, 18)
                                    source: "qrc:/assets/svgs/ic_bluetooth_light.svg"
                                }
                            }

                            Column {
                                id: tileLines

                                anchors.left: badge.right
                                anchors.leftMargin: 10
                                anchors.right: tileButton.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter

                                ThemeText {
                                    width: parent.width
                                    text: tile.name
                                    color: Theme.onSurface
                                    font: Theme.bodyLarge
                                    elide: Text.ElideRight
                                }

                                ThemeText {
                                    width: parent.width
                                    text: tile.deviceId
                                    color: Theme.onSurfaceVariant
                                    font: Theme.bodySmall
                                    elide: Text.ElideRight
                                }

                                ThemeText {
                                    width: parent.width
                                    text: "RSSI: " + tile.rssi + " dBm"
                                    color: Theme.onSurfaceVariant
                                    font: Theme.bodySmall
                                    elide: Text.ElideRight
                                }
                            }

                            DiagSmallButton {
                                id: tileButton

                                readonly property bool offersDisconnect: rcsp.isLinked && tile.deviceId === rcsp.selectedId

                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: offersDisconnect ? "断开" : "连接"
                                tint: offersDisconnect ? page.red : page.blue
                                onClicked: offersDisconnect ? rcsp.disconnectPressed() : rcsp.connectRow(tile.index)
                            }
                        }
                    }
                }
            }

            // ---- device detail ----
            DiagCard {
                width: cards.width
                visible: rcsp.hasSelectedDevice
                title: "设备详情"
                icon: "ⓘ"

                DiagInfoRow { width: parent.width; label: "设备名称"; value: rcsp.selectedName }
                DiagInfoRow { width: parent.width; label: "MAC地址"; value: rcsp.selectedId }
                DiagInfoRow { width: parent.width; label: "信号强度"; value: rcsp.selectedRssi + " dBm" }
                DiagInfoRow {
                    width: parent.width
                    label: "连接状态"
                    value: rcsp.connectionStateName
                    valueColor: rcsp.connectionStateTone === 2 ? page.green : rcsp.connectionStateTone === 1 ? page.amber : page.red
                }
            }

            // ---- authentication ----
            DiagCard {
                width: cards.width
                visible: rcsp.isReady && rcsp.hasDeviceInfo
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

                Rectangle {
                    width: parent.width
                    height: authColumn.implicitHeight + 16
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.outlineVariant

                    Column {
                        id: authColumn

                        x: 8
                        y: 8
                        width: parent.width - 16
                        spacing: 6

                        Item {
                            width: parent.width
                            height: 32

                            ThemeText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "✔ 二次认证 (调试)"
                                color: Theme.onSurface
                                font: Theme.bodyMedium
                            }

                            Switch {
                                objectName: "secondaryAuthSwitch"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                checked: rcsp.secondaryAuthEnabled
                                onToggled: rcsp.secondaryAuthEnabled = checked
                            }
                        }

                        Row {
                            visible: rcsp.secondaryAuthEnabled
                            spacing: 10

                            DiagSmallButton {
                                text: rcsp.isAuthenticating ? "认证中..." : "执行认证"
                                glyph: rcsp.isAuthenticating ? "⌛" : "☝"
                                enabled: !rcsp.isAuthenticating
                                tint: rcsp.secondaryAuthResult === 1 ? page.green : rcsp.secondaryAuthResult === 0 ? page.red : page.amber
                                onClicked: rcsp.authenticatePressed()
                            }

                            Rectangle {
                                visible: rcsp.secondaryAuthResult >= 0
                                anchors.verticalCenter: parent.verticalCenter
                                width: outcome.implicitWidth + 16
                                height: 24
                                radius: 12
                                color: rcsp.secondaryAuthResult === 1 ? page.green : page.red

                                Text {
                                    id: outcome

                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: rcsp.secondaryAuthResult === 1 ? "✓ 认证成功" : "✕ 认证失败"
                                    color: "white"
                                    font.family: "Noto Sans CJK SC"
                                    font.pixelSize: 12
                                }
                            }

                            CircularSpinner {
                                strokeWidth: 2
                                visible: rcsp.secondaryAuthResult < 0 && rcsp.isAuthenticating
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                            }
                        }

                        ThemeText {
                            visible: rcsp.secondaryAuthEnabled
                            text: "提示: 启用后连接设备时会自动执行二次认证"
                            color: Theme.onSurfaceVariant
                            font: Theme.bodySmall
                        }
                    }
                }

                Repeater {
                    model: rcsp.identityRows

                    delegate: Row {
                        required property var modelData

                        spacing: 8

                        ThemeText {
                            width: 96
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
                            }
                        }

                        ThemeText {
                            text: "(" + modelData.decimal + ")"
                            color: Theme.onSurfaceVariant
                            font: Theme.bodyMedium
                        }
                    }
                }

                Row {
                    visible: rcsp.uuid.length > 0
                    width: parent.width
                    spacing: 8

                    ThemeText {
                        width: 96
                        text: "UUID"
                        color: Theme.onSurfaceVariant
                        font: Theme.bodyMedium
                    }

                    Rectangle {
                        width: Math.min(uuidText.implicitWidth + 12, parent.width - 150)
                        height: 22
                        radius: 4
                        color: Theme.surfaceContainerHigh
                        clip: true

                        Text {
                            id: uuidText

                            textFormat: Text.PlainText
                            x: 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: rcsp.uuid
                            color: Theme.onSurface
                            font.family: "monospace"
                            font.pixelSize: 12
                        }
                    }

                    DiagSmallButton {
                        objectName: "copyUuid"
                        text: "复制"
                        glyph: "⧉"
                        tint: page.blue
                        onClicked: rcsp.copyUuid()
                    }
                }

                Repeater {
                    model: rcsp.infoRows

                    delegate: DiagInfoRow {
                        required property var modelData

                        width: parent ? parent.width : 0
                        label: modelData.label
                        value: modelData.value
                        valueColor: modelData.tone === "green" ? page.green : modelData.tone === "red" ? page.red : Theme.onSurface
                    }
                }

                Rectangle {
                    width: parent.width
                    height: 34
                    radius: 6
                    color: rcsp.keyLength < 0 ? Qt.rgba(1, 0.63, 0, 0.12) : Qt.rgba(0.26, 0.63, 0.28, 0.12)

                    ThemeText {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: rcsp.keyLength < 0 ? "⚠ 认证密钥: 未返回" : "⚿ 认证密钥: " + rcsp.keyLength + " 字节"
                        color: rcsp.keyLength < 0 ? page.amber : page.green
                        font: Theme.bodyMedium
                    }
                }
            }

            // ---- storage ----
            RcspStorageCard {
                width: cards.width
                visible: rcsp.isReady
                pageState: rcsp
            }
        }
    }
}
