import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The editor's waveform tracks, only with a voice and an analysed music: 50 px each, the label
// column 14 px wide, the waveform inset 4 px from the strip's left and 6 px from its top and bottom.
ColumnLayout {
    id: root

    required property DubbingPageState pageState

    objectName: "waveforms"
    Layout.fillHeight: false
    visible: root.pageState.showWaveforms
    Layout.fillWidth: true
    Layout.leftMargin: 8
    Layout.rightMargin: 8
    spacing: 4

    Repeater {
        model: 2

        delegate: Item {
            id: track

            required property int index
            readonly property bool voice: index === 0
            readonly property string hint: voice ? "向右拖动调整人声起点" : "向左拖动设定音乐起点"

            objectName: voice ? "voiceTrack" : "musicTrack"
            Layout.fillWidth: true
            Layout.preferredHeight: 50

            function durationText(ms) {
                const s = Math.floor(ms / 1000);
                return Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
            }

            ThemeText {
                id: trackLabel

                width: 14
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: track.voice ? "人\n声" : "音\n乐"
                font: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }

            // The strip is the track's handle: a drag, or the arrow keys once Tab is on it,
            // move its start.
            Control {
                id: stripArea

                objectName: track.voice ? "voiceHandle" : "musicHandle"
                // Set while the arrow keys move the strip: a key drag, ended by the release.
                property bool keyDragging: false

                anchors.fill: parent
                anchors.leftMargin: 14
                focusPolicy: Qt.TabFocus
                Accessible.name: track.hint

                // One arrow press moves the start by 100 ms, through the same steps as a drag
                // of that many pixels; the release ends the drag as lifting the pointer does.
                function nudge(direction) {
                    if (drag.active)
                        return;
                    if (!keyDragging) {
                        keyDragging = true;
                        wave.dragStart();
                    }
                    wave.dragUpdateByMs(direction * 100);
                }
                function endKeyDrag() {
                    if (!keyDragging)
                        return;
                    keyDragging = false;
                    wave.dragEnd();
                }

                Keys.onLeftPressed: stripArea.nudge(-1)
                Keys.onRightPressed: stripArea.nudge(1)
                Keys.onReleased: event => {
                    if (!event.isAutoRepeat && (event.key === Qt.Key_Left || event.key === Qt.Key_Right))
                        stripArea.endKeyDrag();
                }
                onActiveFocusChanged: {
                    if (!activeFocus)
                        endKeyDrag();
                }

                FocusRing {
                    margin: 0
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: Theme.surfaceContainerHigh
                }

                // The centre line: 1 px dashes with 1 px gaps, 0.7 px thick.
                Canvas {
                    objectName: "centreLine"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    onWidthChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d");
                        ctx.reset();
                        ctx.strokeStyle = wave.color;
                        ctx.lineWidth = 0.7;
                        ctx.beginPath();
                        for (let x = 0; x < width; x += 2) {
                            ctx.moveTo(x, 0.5);
                            ctx.lineTo(Math.min(x + 1, width), 0.5);
                        }
                        ctx.stroke();
                    }
                }

                Item {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.topMargin: 6
                    anchors.bottomMargin: 6
                    clip: true

                    WaveformItem {
                        id: wave

                        objectName: track.voice ? "voiceWave" : "musicWave"
                        anchors.fill: parent
                        voice: track.voice
                        color: track.voice ? "#59CE9A" : "#94C9F3"
                        peaks: track.voice ? root.pageState.voicePeaks : root.pageState.musicPeaks
                        peaksPerSecond: track.voice ? Math.round(root.pageState.voicePeaksPerSecond * root.pageState.voiceSpeed)
                                                    : root.pageState.musicPeaksPerSecond
                        offsetMs: track.voice ? root.pageState.voiceDelayMs : root.pageState.bgmStartMs
                        maxOffsetMs: track.voice ? 10000 : root.pageState.musicDurationMs
                        onDragStarted: root.pageState.waveformDragStart()
                        onOffsetEdited: offset => {
                            if (track.voice)
                                root.pageState.voiceDelayChanged(offset);
                            else
                                root.pageState.bgmStartChanged(offset);
                        }
                    }
                }

                DragHandler {
                    id: drag

                    property real lastX: 0

                    target: null
                    xAxis.enabled: true
                    yAxis.enabled: false
                    cursorShape: Qt.SizeHorCursor
                    onActiveChanged: {
                        if (active) {
                            stripArea.endKeyDrag();
                            lastX = 0;
                            wave.dragStart();
                        } else {
                            wave.dragEnd();
                        }
                    }
                    onTranslationChanged: {
                        const dx = translation.x - lastX;
                        lastX = translation.x;
                        wave.dragUpdate(dx);
                    }
                }

                HoverHandler {
                    cursorShape: Qt.SizeHorCursor
                }

                // Chips over the waveform, in the small style so that two fit the strip's height.
                Chip {
                    objectName: "hintChip"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 2
                    text: track.hint
                    font: Theme.labelSmall
                }

                Chip {
                    objectName: "offsetChip"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 2
                    text: (track.voice ? "延迟" : "跳过") + track.durationText(wave.displayOffsetMs)
                    font: Theme.labelSmall
                }

                Chip {
                    objectName: "nameChip"
                    visible: !track.voice && root.pageState.musicName !== ""
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 2
                    width: Math.min(implicitWidth, parent.width / 2)
                    text: root.pageState.musicName
                    font: Theme.labelSmall
                }

                EditorButton {
                    objectName: track.voice ? "" : "removeMusic"
                    visible: !track.voice
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 2
                    leftPadding: 4
                    rightPadding: 6
                    topPadding: 1
                    bottomPadding: 1
                    ringRadius: 4
                    onClicked: root.pageState.removeBgm()

                    background: Rectangle {
                        radius: 4
                        color: Theme.surfaceContainerHighest
                        opacity: parent.hovered ? 1 : 0.8
                    }

                    contentItem: Row {
                        spacing: 2

                        CrossIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 10
                            color: Theme.onSurface
                        }

                        ThemeText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "取消音乐"
                            font: Theme.labelSmall
                            color: Theme.onSurface
                        }
                    }
                }
            }
        }
    }
}
