import QtQuick
import QtQuick.Layouts
import Miravo

// The editor's playback bar: the preview's position and seek bar once there is a synthesis, the
// current speaker, 下载 and 试听.
ColumnLayout {
    id: root

    required property DubbingPageState pageState

    objectName: "playbackBar"
    Layout.fillHeight: false
    enabled: root.pageState.editing
    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    Layout.topMargin: 6
    Layout.bottomMargin: 6
    spacing: 2

    RowLayout {
        visible: root.pageState.hasSynthesis
        Layout.fillWidth: true

        Text {
            textFormat: Text.PlainText
            objectName: "positionText"
            text: root.pageState.formatTime(seek.pressed ? Math.round(seek.value * root.pageState.totalMs) : root.pageState.positionMs)
            font.family: "Noto Sans Mono CJK SC"
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }

        PreviewSeekBar {
            id: seek

            objectName: "seekSlider"
            Layout.fillWidth: true
            progress: root.pageState.progress
            buffered: root.pageState.bufferedProgress
            onSeekRequested: value => root.pageState.seekToProgress(value)
        }

        Text {
            textFormat: Text.PlainText
            objectName: "totalText"
            text: root.pageState.formatTime(root.pageState.totalMs)
            font.family: "Noto Sans Mono CJK SC"
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        // The current speaker: a tap opens the picker.
        EditorButton {
            objectName: "speakerInfo"
            Layout.maximumWidth: 126
            padding: 4
            onClicked: root.pageState.chooseSpeaker()

            contentItem: Row {
                spacing: 6

                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28

                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: Theme.surfaceContainerHigh
                    }

                    // Without a picture, or one that failed; nothing while it loads.
                    Image {
                        objectName: "speakerAvatarIcon"
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        visible: root.pageState.speakerAvatar === "" || speakerAvatar.status === Image.Error
                        sourceSize: Qt.size(16, 16)
                        source: "qrc:/assets/svgs/ic_user.svg"
                    }

                    CircleImage {
                        id: speakerAvatar

                        objectName: "speakerAvatar"
                        anchors.centerIn: parent
                        size: 28
                        url: root.pageState.speakerAvatar
                    }
                }

                ThemeText {
                    objectName: "speakerName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 80)
                    text: root.pageState.speakerName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.bodySmall
                    color: Theme.onSurface
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        OutlinedButton {
            objectName: "downloadButton"
            visible: root.pageState.hasSynthesis
            enabled: root.pageState.downloadEnabled
            leftPadding: 12
            rightPadding: 12
            text: "下载"
            focusPolicy: Qt.TabFocus
            onClicked: root.pageState.handleExport()

            contentItem: Row {
                spacing: 4
                opacity: parent.enabled ? 1 : 0.38

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    sourceSize: Qt.size(18, 18)
                    source: "qrc:/assets/svgs/ic_download_arrow.svg"
                }

                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "下载"
                    font: Theme.labelLarge
                    color: Theme.primary
                }
            }
        }

        // "试听" with a play or pause icon, or a spinner while the editor is busy.
        PrimaryButton {
            id: playButton

            objectName: "playButton"
            readonly property string look: root.pageState.busy ? "busy" : root.pageState.playerStatus === 2 ? "pause" : "play"

            leftPadding: 14
            rightPadding: 16
            text: "试听"
            focusPolicy: Qt.TabFocus
            onClicked: {
                if (!root.pageState.busy)
                    root.pageState.handlePlayPreview();
            }

            contentItem: Row {
                spacing: 6

                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16

                    CircularSpinner {
                        objectName: "playSpinner"
                        anchors.fill: parent
                        size: 16
                        strokeWidth: 2
                        color: Theme.onPrimary
                        visible: playButton.look === "busy"
                        running: visible
                    }

                    Row {
                        objectName: "pauseIcon"
                        anchors.centerIn: parent
                        spacing: 4
                        visible: playButton.look === "pause"

                        Repeater {
                            model: 2

                            Rectangle {
                                width: 4
                                height: 14
                                radius: 1
                                color: Theme.onPrimary
                            }
                        }
                    }

                    Canvas {
                        objectName: "playIcon"
                        anchors.fill: parent
                        visible: playButton.look === "play"
                        onPaint: {
                            const ctx = getContext("2d");
                            ctx.reset();
                            ctx.fillStyle = Theme.onPrimary;
                            ctx.beginPath();
                            ctx.moveTo(3, 1);
                            ctx.lineTo(15, 8);
                            ctx.lineTo(3, 15);
                            ctx.closePath();
                            ctx.fill();
                        }
                    }
                }

                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: playButton.text
                    font: playButton.font
                    color: Theme.onPrimary
                }
            }
        }
    }
}
