import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The storage card of the RCSP page: storage and capacity, upload, the batch test and the
// folder browser with pull-down refresh and pull-up loading.
DiagCard {
    id: card

    required property JieliRcspTestPageState pageState

    readonly property color blue: "#1976D2"
    readonly property color amber: "#FFA000"
    readonly property color red: "#E53935"
    readonly property color teal: "#00897B"

    title: "存储操作"
    icon: "▤"
    headerRight: [
        DiagSmallButton {
            text: "获取存储"
            glyph: "↻"
            tint: card.blue
            onClicked: card.pageState.storagePressed()
        },
        DiagSmallButton {
            objectName: "uploadButton"
            text: "上传"
            glyph: "⇪"
            tint: card.teal
            enabled: !card.pageState.isUploading && !card.pageState.isBatchRunning
            onClicked: card.pageState.uploadPressed()
        }
    ]

    // current storage
    Rectangle {
        visible: card.pageState.hasSelectedStorage
        width: parent.width
        height: storageColumn.implicitHeight + 16
        radius: 8
        color: Theme.surface
        border.color: Theme.outlineVariant

        Column {
            id: storageColumn

            x: 10
            y: 8
            width: parent.width - 20
            spacing: 6

            Item {
                width: parent.width
                height: 30

                Column {
                    anchors.verticalCenter: parent.verticalCenter

                    ThemeText {
                        text: "当前存储: " + card.pageState.storageName
                        color: Theme.onSurface
                        font: Theme.bodyMedium
                    }

                    ThemeText {
                        text: "类型: " + card.pageState.storageTypeName
                        color: Theme.onSurfaceVariant
                        font: Theme.bodySmall
                    }
                }

                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    DiagSmallButton {
                        text: "容量"
                        glyph: "◔"
                        tint: card.blue
                        enabled: !card.pageState.isLoadingStorageInfo
                        onClicked: card.pageState.capacityPressed()
                    }

                    DiagSmallButton {
                        objectName: "formatButton"
                        text: card.pageState.isFormatting ? "格式化中..." : "格式化"
                        glyph: "⌫"
                        tint: card.red
                        enabled: !card.pageState.isFormatting
                        onClicked: card.pageState.formatPressed()
                    }
                }
            }

            Row {
                spacing: 8
                visible: card.pageState.totalSpaceDisplay.length > 0 || card.pageState.freeSpaceDisplay.length > 0

                Chip {
                    visible: card.pageState.totalSpaceDisplay.length > 0
                    text: "总计: " + card.pageState.totalSpaceDisplay
                }

                Chip {
                    visible: card.pageState.freeSpaceDisplay.length > 0
                    text: "剩余: " + card.pageState.freeSpaceDisplay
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

    // upload progress
    Column {
        visible: card.pageState.isUploading
        width: parent.width
        spacing: 4

        Item {
            width: parent.width
            height: 18

            ThemeText {
                text: "上传进度"
                color: Theme.onSurface
                font: Theme.bodySmall
            }

            ThemeText {
                anchors.right: parent.right
                text: card.pageState.uploadProgress + "%"
                color: Theme.onSurface
                font: Theme.bodySmall
            }
        }

        ProgressBar {
            width: parent.width
            from: 0
            to: 100
            value: card.pageState.uploadProgress
        }
    }

    RcspBatchPanel {
        width: parent.width
        pageState: card.pageState
    }

    // browser header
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
                visible: card.pageState.isLoadingFiles
                width: 14
                height: 14
            }
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            DiagSmallButton {
                visible: card.pageState.canGoBack
                text: "返回"
                glyph: "←"
                tint: card.blue
                enabled: !card.pageState.isLoadingFiles
                onClicked: card.pageState.backPressed()
            }

            DiagSmallButton {
                objectName: "refreshButton"
                text: "刷新"
                glyph: "↻"
                tint: card.blue
                enabled: !card.pageState.isLoadingFiles
                onClicked: card.pageState.refreshPressed()
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        visible: card.pageState.hasSelectedStorage
        text: card.pageState.pathLine
        color: Theme.onSurfaceVariant
        font.family: "monospace"
        font.pixelSize: 12
    }

    // file list
    Rectangle {
        width: parent.width
        height: 320
        radius: 8
        color: Theme.surface
        border.color: Theme.outlineVariant
        clip: true

        Column {
            anchors.centerIn: parent
            visible: card.pageState.fileCount === 0
            spacing: 4

            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "▱"
                color: Theme.onSurfaceVariant
                font.pixelSize: 28
            }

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

            objectName: "fileList"
            // The arrows move no current row (which takes the focus out of the row Tab reached).
            keyNavigationEnabled: false

            // Pull beyond either end by this much to trigger.
            readonly property real trigger: 56

            anchors.fill: parent
            anchors.margins: 2
            model: card.pageState.files
            boundsBehavior: Flickable.DragAndOvershootBounds
            ScrollBar.vertical: AppScrollBar {}
            onDragEnded: {
                if (contentY < originY - trigger)
                    card.pageState.refreshPressed();
                else if (card.pageState.fileCount > 0 && contentY + height > originY + contentHeight + trigger)
                    card.pageState.loadMorePressed();
            }

            // Only the refresh sizes the header: the list's position moves when the header's
            // height does, so the pull hint lies over the list instead (below).
            header: ThemeText {
                width: fileList.width
                height: card.pageState.refreshing ? 28 : 0
                visible: height > 0
                text: card.pageState.refreshText
                color: Theme.onSurfaceVariant
                font: Theme.bodySmall
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            footer: AbstractButton {
                FocusRing {}

                width: fileList.width
                height: card.pageState.fileCount > 0 ? 32 : 0
                visible: height > 0
                onClicked: card.pageState.loadMorePressed()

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
                required property string iconName
                required property color iconColor

                width: ListView.view.width
                height: 48
                hoverEnabled: !isFile
                onClicked: if (!isFile) card.pageState.openRow(index)

                background: Rectangle {
                    color: entry.hovered ? Theme.surfaceContainerHigh : "transparent"
                }

                contentItem: Item {
                    Rectangle {
                        id: iconBox

                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32
                        height: 32
                        radius: 6
                        color: Qt.rgba(entry.iconColor.r, entry.iconColor.g, entry.iconColor.b, 0.15)

                        Text {
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: entry.iconName === "folder" ? "▰" : entry.iconName === "audio" ? "♪" : entry.iconName === "temporary" ? "◔" : "▭"
                            color: entry.iconColor
                            font.pixelSize: 16
                        }
                    }

                    Column {
                        anchors.left: iconBox.right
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
                            maximumLineCount: 1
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

        // The pull-down hint in the gap a pull opens above the list.
        ThemeText {
            x: 2
            y: 2
            width: fileList.width
            height: 28
            visible: !card.pageState.refreshing && fileList.contentY < fileList.originY - 4
            text: fileList.contentY < fileList.originY - fileList.trigger ? "松手刷新" : "下拉刷新"
            color: Theme.onSurfaceVariant
            font: Theme.bodySmall
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
