import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The batch upload test inside the storage card: its switch, parameters, start/stop button and
// statistics.
Rectangle {
    id: panel

    required property JieliRcspTestPageState pageState

    readonly property color amber: "#FFA000"
    readonly property color red: "#E53935"
    readonly property color teal: "#00897B"
    readonly property color blue: "#1976D2"

    implicitHeight: body.implicitHeight + 16
    radius: 8
    color: pageState.batchMode ? Qt.rgba(1, 0.63, 0, 0.10) : Theme.surfaceContainer
    border.color: pageState.batchMode ? panel.amber : Theme.outlineVariant

    Column {
        id: body

        x: 10
        y: 8
        width: parent.width - 20
        spacing: 8

        Item {
            width: parent.width
            height: 32

            ThemeText {
                anchors.verticalCenter: parent.verticalCenter
                text: "⚡ 批量测试模式"
                color: Theme.onSurface
                font: Theme.titleSmall
            }

            Switch {
                objectName: "batchModeSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: !panel.pageState.isBatchRunning
                checked: panel.pageState.batchMode
                onToggled: panel.pageState.batchMode = checked
            }
        }

        ThemeText {
            visible: panel.pageState.batchMode
            width: parent.width
            text: panel.pageState.batchDescription
            color: Theme.onSurfaceVariant
            font: Theme.bodySmall
            wrapMode: Text.Wrap
        }

        Item {
            visible: panel.pageState.batchMode
            width: parent.width
            height: 36

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "次数:"
                    color: Theme.onSurface
                    font: Theme.bodyMedium
                }

                TextField {
                    width: 72
                    text: panel.pageState.batchCountText
                    enabled: !panel.pageState.isBatchRunning
                    inputMethodHints: Qt.ImhDigitsOnly
                    onTextEdited: panel.pageState.batchCountText = text

                    TextContextMenu {}
                }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.pageState.batchUseFormat ? "格式化" : "删除"
                    color: panel.pageState.batchUseFormat ? panel.red : panel.teal
                    font: Theme.bodyMedium
                }

                Switch {
                    enabled: !panel.pageState.isBatchRunning
                    checked: panel.pageState.batchUseFormat
                    onToggled: panel.pageState.batchUseFormat = checked
                }
            }
        }

        Row {
            visible: panel.pageState.batchMode
            spacing: 6

            CheckBox {
                anchors.verticalCenter: parent.verticalCenter
                enabled: !panel.pageState.isBatchRunning
                checked: panel.pageState.batchReconnect
                onToggled: panel.pageState.batchReconnect = checked
            }

            ThemeText {
                anchors.verticalCenter: parent.verticalCenter
                text: "上传后断开，等待"
                color: panel.pageState.batchReconnect ? Theme.onSurface : Theme.onSurfaceVariant
                font: Theme.bodyMedium
            }

            TextField {
                width: 56
                text: panel.pageState.reconnectDelayText
                enabled: panel.pageState.batchReconnect && !panel.pageState.isBatchRunning
                inputMethodHints: Qt.ImhDigitsOnly
                onTextEdited: panel.pageState.reconnectDelayText = text

                TextContextMenu {}
            }

            ThemeText {
                anchors.verticalCenter: parent.verticalCenter
                text: "秒后重连"
                color: panel.pageState.batchReconnect ? Theme.onSurface : Theme.onSurfaceVariant
                font: Theme.bodyMedium
            }
        }

        DiagSmallButton {
            objectName: "batchButton"
            visible: panel.pageState.batchMode
            width: parent.width
            height: 36
            text: panel.pageState.isBatchRunning
                  ? "停止测试 (" + panel.pageState.batchRound + "/" + panel.pageState.batchCount + ")" : "开始批量测试"
            glyph: panel.pageState.isBatchRunning ? "■" : "▶"
            tint: panel.pageState.isBatchRunning ? panel.red : panel.amber
            onClicked: panel.pageState.batchPressed()
        }

        Row {
            visible: panel.pageState.batchMode && panel.pageState.batchRound > 0
            width: parent.width

            Repeater {
                model: [
                    { label: "轮次", value: panel.pageState.batchRound + "/" + panel.pageState.batchCount, tint: panel.blue },
                    { label: "成功", value: "" + panel.pageState.batchSuccessCount, tint: panel.teal },
                    { label: "失败", value: "" + panel.pageState.batchFailureCount, tint: panel.red },
                    { label: "速度", value: panel.pageState.batchSpeedText, tint: panel.amber }
                ]

                delegate: Column {
                    required property var modelData

                    visible: modelData.value.length > 0
                    width: panel.width / 4 - 6

                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.value
                        color: modelData.tint
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 16
                        font.bold: true
                    }

                    ThemeText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.label
                        color: Theme.onSurfaceVariant
                        font: Theme.bodySmall
                    }
                }
            }
        }
    }
}
