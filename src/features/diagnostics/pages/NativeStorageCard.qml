import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The storage card of the native page: capacity, upload, format and the file list.
DiagCard {
    id: card

    required property JieliNativeTestPageState pageState

    readonly property color blue: "#1976D2"
    readonly property color red: "#E53935"
    readonly property color teal: "#00897B"

    title: "存储操作"
    icon: "▤"
    headerRight: [
        DiagSmallButton {
            text: "获取容量"
            glyph: "↻"
            tint: card.blue
            enabled: !card.pageState.isLoadingCapacity
            onClicked: card.pageState.capacityPressed()
        },
        DiagSmallButton {
            text: "上传"
            glyph: "⇪"
            tint: card.teal
            enabled: card.pageState.isConnected
            onClicked: card.pageState.uploadPressed()
        }
    ]

    Rectangle {
        width: parent.width
        height: box.implicitHeight + 16
        radius: 8
        color: Qt.rgba(0, 0.54, 0.48, 0.08)
        border.color: card.teal

        Column {
            id: box

            x: 10
            y: 8
            width: parent.width - 20
            spacing: 6

            Item {
                width: parent.width
                height: 36

                Column {
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        textFormat: Text.PlainText
                        text: "✓ 当前存储: U盘"
                        color: Theme.onSurface
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 14
                        font.bold: true
                    }

                    ThemeText {
                        text: "类型: USB存储"
                        color: Theme.onSurfaceVariant
                        font: Theme.bodySmall
                    }
                }

                DiagSmallButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "格式化"
                    glyph: "⌫"
                    tint: card.red
                    onClicked: card.pageState.formatPressed()
                }
            }

            Row {
                spacing: 12
                visible: card.pageState.totalSpaceText.length > 0 || card.pageState.freeSpaceText.length > 0

                ThemeText {
                    visible: card.pageState.totalSpaceText.length > 0
                    text: "总计: " + card.pageState.totalSpaceText
                    color: Theme.onSurface
                    font: Theme.bodySmall
                }

                ThemeText {
                    visible: card.pageState.freeSpaceText.length > 0
                    text: "剩余: " + card.pageState.freeSpaceText
                    color: Theme.onSurface
                    font: Theme.bodySmall
                }
            }

            ThemeText {
                visible: card.pageState.usedLine.length > 0
                text: card.pageState.usedLine
                color: Theme.onSurfaceVariant
                font: Theme.bodySmall
            }
        }
    }

    Repeater {
        model: [
            { title: "上传进度", value: card.pageState.uploadProgress, tint: card.teal },
            { title: "格式化进度", value: card.pageState.formatProgress, tint: card.red }
        ]

        delegate: Column {
            required property var modelData

            visible: modelData.value > 0 && modelData.value < 100
            width: card.width - 28
            spacing: 4

            Item {
                width: parent.width
                height: 18

                ThemeText {
                    text: modelData.title
                    color: Theme.onSurface
                    font: Theme.bodySmall
                }

                Text {
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    text: modelData.value + "%"
                    color: Theme.onSurface
                    font.family: "Noto Sans CJK SC"
                    font.pixelSize: 12
                    font.bold: true
                }
            }

            Rectangle {
                width: parent.width
                height: 6
                radius: 3
                color: Theme.surfaceContainerHigh

                Rectangle {
                    width: parent.width * modelData.value / 100
                    height: parent.height
                    radius: 3
                    color: modelData.tint
                }
            }
        }
    }

    Item {
        width: parent.width
        height: 32

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6

            ThemeText {
                text: "▰ 文件浏览"
                color: Theme.onSurface
                font: Theme.titleSmall
            }

            CircularSpinner {
                strokeWidth: 2
                visible: card.pageState.isRefreshing
                width: 14
                height: 14
            }
        }

        DiagSmallButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "刷新"
            glyph: "↻"
            tint: card.blue
            enabled: !card.pageState.isRefreshing
            onClicked: card.pageState.refreshPressed()
        }
    }

    Rectangle {
        width: parent.width
        height: 200
        radius: 8
        color: Theme.surface
        border.color: Theme.outlineVariant
        clip: true

        Column {
            anchors.centerIn: parent
            visible: card.pageState.fileCount === 0
            spacing: 4

            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "暂无文件"
                color: Theme.onSurfaceVariant
                font: Theme.bodyMedium
            }

            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "下拉刷新获取文件列表"
                color: Theme.onSurfaceVariant
                font: Theme.bodySmall
            }
        }

        ListView {
            id: fileList

            // The arrows move no current row (which takes the focus out of the row Tab reached).
            keyNavigationEnabled: false
            readonly property real trigger: 56

            anchors.fill: parent
            anchors.margins: 2
            model: card.pageState.files
            boundsBehavior: Flickable.DragAndOvershootBounds
            ScrollBar.vertical: AppScrollBar {}
            onDragEnded: {
                if (contentY < originY - trigger)
                    card.pageState.pullDown();
                else if (card.pageState.fileCount > 0 && contentY + height > originY + contentHeight + trigger)
                    card.pageState.loadMoreFiles();
            }

            footer: AbstractButton {
                FocusRing {}

                width: fileList.width
                height: card.pageState.fileCount > 0 ? 32 : 0
                visible: height > 0
                onClicked: card.pageState.loadMoreFiles()

                contentItem: ThemeText {
                    text: card.pageState.footerText
                    color: Theme.onSurfaceVariant
                    font: Theme.bodySmall
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }

            delegate: AbstractButton {
                id: entry

                FocusRing {}

                required property int index
                required property string name
                required property bool isFile
                required property string subtitle

                width: ListView.view.width
                height: 48
                onClicked: card.pageState.openRow(index)

                contentItem: Item {
                    Text {
                        id: glyph

                        textFormat: Text.PlainText
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.isFile ? "▭" : "▰"
                        color: entry.isFile ? card.blue : "#FFA000"
                        font.pixelSize: 18
                    }

                    Column {
                        anchors.left: glyph.right
                        anchors.leftMargin: 10
                        anchors.right: trailing.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter

                        ThemeText {
                            width: parent.width
                            text: entry.name
                            color: Theme.onSurface
                            font: Theme.bodyMedium
                            elide: Text.ElideRight
                        }

                        ThemeText {
                            width: parent.width
                            text: entry.subtitle
                            color: Theme.onSurfaceVariant
                            font: Theme.bodySmall
                        }
                    }

                    AbstractButton {
                        id: trailing

                        FocusRing {}

                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        enabled: entry.isFile
                        onClicked: card.pageState.deleteRow(entry.index)

                        contentItem: Text {
                            textFormat: Text.PlainText
                            text: entry.isFile ? "✕" : "›"
                            color: entry.isFile ? card.red : Theme.onSurfaceVariant
                            font.pixelSize: 18
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
    }
}
