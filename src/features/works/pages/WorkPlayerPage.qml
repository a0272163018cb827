import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// Plays one work in a loop: its name and text, play and pause, loop, mute, a seek slider and
// 下载MP3. Leaving always stops the player.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    WorkPlayerPageState {
        id: player

        args: page.args
    }

    // After the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: player.start()
    }

    focus: true
    Keys.onSpacePressed: player.togglePlay()

    header: AppBar {
        title: "Miravo"
        popOnBack: false
        onBackClicked: player.stopAndPop()
    }

    ColumnLayout {
        readonly property real columnWidth: Theme.columnWidth(page.width, 32)

        x: (page.width - columnWidth) / 2
        y: 16
        width: columnWidth
        // The page's body, below its app bar.
        height: parent.height - 32
        spacing: 12

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 100
            radius: 12
            color: Theme.surfaceContainer

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                RoundedImage {
                    objectName: "workPlayerLogo"
                    width: 68
                    height: 68
                    source: "qrc:/assets/images/logo.png"
                    sourceSize.width: 136
                    sourceSize.height: 136
                    radius: 12
                }

                Column {
                    width: parent.width - 80
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    ThemeText {
                        text: "Miravo"
                        font: Theme.titleMedium
                        color: Theme.onSurface
                    }

                    ThemeText {
                        objectName: "workName"
                        width: parent.width
                        text: player.name
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12
            color: Theme.surfaceContainer

            Flickable {
                anchors.fill: parent
                anchors.margins: 16
                contentHeight: workText.implicitHeight
                clip: true
                ScrollBar.vertical: AppScrollBar {}

                ThemeText {
                    id: workText

                    width: parent.width
                    text: player.text
                    font: Theme.bodyLarge
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: controls.implicitHeight + 32
            radius: 12
            color: Theme.surfaceContainer

            Column {
                id: controls

                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 32

                    RoundIconButton {
                        objectName: "loopButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconSource: "qrc:/assets/svgs/ic_repeat_one.svg"
                        active: player.loop
                        onClicked: player.toggleLoop()
                    }

                    AbstractButton {
                        objectName: "playButton"
                        width: 56
                        height: 56
                        hoverEnabled: true
                        onClicked: player.togglePlay()
                        background: Rectangle {
                            radius: width / 2
                            color: parent.hovered ? Qt.lighter(Theme.primary, 1.1) : Theme.primary
                            border.width: parent.visualFocus ? 2 : 0
                            border.color: Theme.onSurface
                        }
                        contentItem: Item {
                            // Pause: two bars; play: a triangle.
                            Row {
                                anchors.centerIn: parent
                                visible: player.playing
                                spacing: 6
                                Rectangle { width: 5; height: 20; radius: 1; color: Theme.onPrimary }
                                Rectangle { width: 5; height: 20; radius: 1; color: Theme.onPrimary }
                            }
                            Canvas {
                                anchors.centerIn: parent
                                anchors.horizontalCenterOffset: 2
                                visible: !player.playing
                                width: 18
                                height: 20
                                onPaint: {
                                    const ctx = getContext("2d");
                                    ctx.reset();
                                    ctx.fillStyle = Theme.onPrimary;
                                    ctx.beginPath();
                                    ctx.moveTo(0, 0);
                                    ctx.lineTo(width, height / 2);
                                    ctx.lineTo(0, height);
                                    ctx.closePath();
                                    ctx.fill();
                                }
                            }
                        }
                    }

                    RoundIconButton {
                        objectName: "muteButton"
                        anchors.verticalCenter: parent.verticalCenter
                        iconSource: "qrc:/assets/svgs/ic_player_volume.svg"
                        active: !player.muted
                        onClicked: player.toggleMute()
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: 8

                    ThemeText {
                        objectName: "positionText"
                        text: player.positionText
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }

                    Slider {
                        id: slider

                        objectName: "seekSlider"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: player.sliderValue
                        onMoved: player.dragTo(value)
                        onPressedChanged: {
                            if (pressed)
                                player.dragTo(value);
                            else
                                player.dragEnd(value);
                        }
                    }

                    ThemeText {
                        objectName: "durationText"
                        text: player.durationText
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }

        PrimaryButton {
            objectName: "downloadMp3"
            Layout.fillWidth: true
            text: "下载MP3"
            onClicked: player.downloadMp3()
        }
    }

    component RoundIconButton: AbstractButton {
        id: round

        property url iconSource
        property bool active: true

        width: 40
        height: 40
        hoverEnabled: true

        FocusRing {
            radius: width / 2 + margin
        }
        background: Rectangle {
            radius: width / 2
            color: Theme.onSurface
            opacity: round.pressed ? 0.12 : round.hovered ? 0.06 : 0
        }
        contentItem: Item {
            Image {
                anchors.centerIn: parent
                visible: round.active
                width: 26
                height: 26
                source: round.iconSource
                sourceSize.width: 52
                sourceSize.height: 52
            }
            SvgIcon {
                anchors.centerIn: parent
                visible: !round.active
                width: 26
                height: 26
                source: round.iconSource
                color: Theme.inactiveColor
            }
        }
    }
}
