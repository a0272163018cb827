import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// Uploads local audio files into the user's music: the picked files, a search over them, and
// the chosen ones sent one after another behind a progress ring.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    UploadLocalMusicPageState {
        id: uploadState
        Component.onCompleted: start()
    }

    header: AppBar {
        title: "选择本地音乐"
        popOnBack: false
        onBackClicked: uploadState.back()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SearchField {
            id: search

            objectName: "uploadSearch"
            Layout.preferredWidth: Theme.columnWidth(parent.width, 24)
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 12
            visible: uploadState.hasFiles || uploadState.keyword !== ""
            clearShown: uploadState.keyword !== ""
            onTextEdited: uploadState.keyword = text
            // Empties the keyword and the field, and takes the keys out of it.
            onClearClicked: {
                uploadState.keyword = "";
                search.text = "";
                page.forceActiveFocus();
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                anchors.centerIn: parent
                spacing: 12
                visible: uploadState.loading

                CircularSpinner { anchors.horizontalCenter: parent.horizontalCenter }
                ThemeText {
                    text: "正在扫描本地音乐..."
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: 12
                visible: !uploadState.loading && uploadState.errorText !== ""

                SvgIcon {
                    objectName: "uploadErrorIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 48
                    source: "qrc:/assets/svgs/ic_error_outline.svg"
                    color: Theme.error
                }
                ThemeText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: uploadState.errorText
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }
                OutlinedButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "重试"
                    onClicked: uploadState.start()
                }
            }

            Column {
                anchors.centerIn: parent
                spacing: 8
                visible: !uploadState.loading && uploadState.errorText === "" && !uploadState.hasFiles

                SvgIcon {
                    objectName: "uploadEmptyIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 48
                    source: "qrc:/assets/svgs/ic_nav_music.svg"
                    color: Theme.onSurfaceVariant
                }
                ThemeText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "未找到本地音乐"
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }
                ThemeText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "请确保设备上有音乐文件"
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }

            ThemeText {
                anchors.centerIn: parent
                visible: !uploadState.loading && uploadState.errorText === "" && uploadState.hasFiles
                         && list.count === 0
                text: "未找到匹配的音乐"
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: list

                objectName: "uploadList"
                // The arrows move no current row (which takes the focus out of the row Tab reached).
                keyNavigationEnabled: false
                anchors.fill: parent
                clip: true
                visible: !uploadState.loading && uploadState.errorText === ""
                model: uploadState.files
                ScrollBar.vertical: AppScrollBar {}

                delegate: AbstractButton {
                    id: row

                    required property int index
                    required property string title
                    required property string metadata
                    required property bool selected
                    required property string path

                    objectName: "uploadRow"
                    width: ListView.view.width
                    height: 64
                    hoverEnabled: true
                    // Space or Enter flips the row once Tab reached it, as a click does.
                    onClicked: if (!uploadState.uploading) uploadState.toggle(row.index)

                    background: Rectangle {
                        color: Theme.onSurface
                        opacity: row.hovered && !uploadState.uploading ? 0.04 : 0
                    }

                    FocusRing {
                        anchors.margins: 1
                    }

                    RowLayout {
                        width: Theme.columnWidth(parent.width, 32)
                        height: parent.height
                        x: (parent.width - width) / 2
                        spacing: 12

                        Rectangle {
                            implicitWidth: 22
                            implicitHeight: 22
                            radius: 11
                            color: row.selected ? Theme.primary : "transparent"
                            border.width: row.selected ? 0 : 1.5
                            border.color: Theme.inactiveColor

                            CheckMark {
                                anchors.centerIn: parent
                                width: 12
                                height: 12
                                visible: row.selected
                                color: Theme.onPrimary
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2

                            ThemeText {
                                Layout.fillWidth: true
                                text: row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.bodyMedium
                                color: Theme.onSurface
                            }
                            ThemeText {
                                Layout.fillWidth: true
                                text: row.metadata
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.bodySmall
                                color: Theme.onSurfaceVariant
                            }
                        }

                        // Previews the file itself through the shared player.
                        MusicPlayButton {
                            url: row.path
                            isLocal: true
                        }
                    }
                }
            }
        }

        PrimaryButton {
            objectName: "uploadButton"
            Layout.preferredWidth: Theme.columnWidth(parent.width, 32)
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 16
            implicitHeight: 42
            text: uploadState.buttonText
            enabled: uploadState.canUpload
            opacity: enabled ? 1 : 0.5
            onClicked: uploadState.upload()
        }
    }

    // The progress of the uploads; nothing leaves it but the end of the uploads. It covers the
    // app bar too, so the back button does not look as if it could leave.
    Rectangle {
        objectName: "uploadProgress"
        parent: page
        // Over the header, which the page puts at 1.
        z: 2
        anchors.fill: parent
        visible: uploadState.progressShown
        color: "#66000000"

        MouseArea { anchors.fill: parent }

        Rectangle {
            anchors.centerIn: parent
            width: 180
            height: 190
            radius: 12
            color: Theme.surfaceContainer

            Canvas {
                id: ring

                property real progress: uploadState.progress

                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
                width: 100
                height: 100
                onProgressChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    ctx.lineWidth = 3;
                    ctx.lineCap = "round";
                    ctx.strokeStyle = Theme.surfaceContainerHigh;
                    ctx.beginPath();
                    ctx.arc(50, 50, 47, 0, 2 * Math.PI);
                    ctx.stroke();
                    ctx.strokeStyle = Theme.primary;
                    ctx.beginPath();
                    ctx.arc(50, 50, 47, -Math.PI / 2, -Math.PI / 2 + progress * 2 * Math.PI);
                    ctx.stroke();
                }

                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: Math.floor(uploadState.progress * 100) + "%"
                    color: Theme.primary
                    font.pixelSize: 24
                    font.weight: Font.Medium
                }
            }

            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 140
                text: "正在上传，请稍候"
                font: Theme.bodyMedium
                color: Theme.onSurface
            }
        }
    }
}
