import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The dubbing editor: speaker, text with pause and reading marks, preview bar, the four tools
// and the panels of a running preview or export. Every rule is in DubbingPageState.
Page {
    id: page

    property var args: ({})
    // A panel of running work holds the window: nothing behind it takes a click or the keyboard.
    readonly property bool panelShown: editor.processingShown || editor.exportShown

    function syncField() {
        if (textArea.text === editor.text)
            return;
        editor.syncField(textArea.textDocument);
        textArea.cursorPosition = Math.min(editor.caret, textArea.length);
    }

    background: Rectangle {
        color: Theme.background
    }

    DubbingPageState {
        id: editor

        args: page.args
        onFocusTaken: page.forceActiveFocus()
        onAudioSettingsRequested: settingsDrawer.open()
        // The field takes the editor's text as an edit once its own change has been handled, so undo
        // keeps working (assigning the text would clear it and jump the scroll).
        onTextChanged: {
            if (textArea.text !== editor.text)
                Qt.callLater(page.syncField);
        }
    }

    // Closing the window with text to keep runs the leave flow first.
    WindowCloseGuard {
        guard: editor
    }

    // The argument is applied after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: editor.open()
    }

    header: Item {
        implicitHeight: 56
        enabled: !page.panelShown

        AppBar {
            anchors.fill: parent
            title: "配音制作"
            popOnBack: false
            // As a back key: through the page's one rule for leaving.
            onBackClicked: AppRouter.handleBack()
        }

        AbstractButton {
            id: helpButton

            objectName: "helpButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            focusPolicy: Qt.TabFocus
            onClicked: editor.openHelp()

            // Inside the red bar, in white: the ring colour would vanish on the red.
            FocusRing {
                margin: 0
                border.color: Theme.appBarForeground
            }
            contentItem: Row {
                spacing: 4

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    sourceSize: Qt.size(20, 20)
                    source: "qrc:/assets/svgs/ic_help_circle.svg"
                }

                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "使用教程"
                    font: Theme.bodySmall
                    color: Theme.appBarForeground
                }
            }
        }
    }

    // A readable column: on a maximised window the text, the strip and the tracks do not run edge to edge.
    ColumnLayout {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        spacing: 0
        enabled: !page.panelShown

        // Speaker bar: one tap picks a voice of the first category; the button opens the picker.
        // Like the playback bar and the tools, it waits for the opening (the voice lookup of a draft
        // or template): a choice made before it would reach no editing state and be lost. The text
        // and the pauses take input at once.
        RowLayout {
            enabled: editor.editing
            // Only the text area takes the height that is left (a nested layout fills by default).
            Layout.fillHeight: false
            Layout.fillWidth: true
            Layout.preferredHeight: 84
            spacing: 0

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ListView {
                    id: strip

                    objectName: "speakerStrip"
                    anchors.fill: parent
                    visible: !editor.stripLoading
                    orientation: ListView.Horizontal
                    clip: true
                    model: editor.stripSpeakers
                    boundsBehavior: Flickable.StopAtBounds
                    // One Tab stop: the arrow keys walk the chips, Enter or Space takes the current one.
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    highlightFollowsCurrentItem: false
                    Keys.onReturnPressed: strip.takeCurrent()
                    Keys.onEnterPressed: strip.takeCurrent()
                    Keys.onSpacePressed: strip.takeCurrent()

                    // The keyboard starts at the chosen voice.
                    onActiveFocusChanged: {
                        if (!activeFocus)
                            return;
                        for (let i = 0; i < count; ++i) {
                            if (editor.stripSpeakers[i].id === editor.currentSpeakerId)
                                currentIndex = i;
                        }
                    }

                    function takeCurrent() {
                        if (currentIndex >= 0 && currentIndex < count)
                            editor.speakerTapped(editor.stripSpeakers[currentIndex].id);
                    }

                    function scrollTo(id) {
                        for (let i = 0; i < count; ++i) {
                            if (editor.stripSpeakers[i].id === id) {
                                const target = i * 60 - width / 2 + 30;
                                scrollAnimation.to = Math.max(0, Math.min(target, contentWidth - width));
                                scrollAnimation.restart();
                                return;
                            }
                        }
                    }

                    NumberAnimation {
                        id: scrollAnimation

                        target: strip
                        property: "contentX"
                        duration: 300
                        easing.type: Easing.OutCubic
                    }

                    Connections {
                        target: editor

                        function onCurrentSpeakerIdChanged() {
                            if (editor.currentSpeakerId > 0)
                                Qt.callLater(strip.scrollTo, editor.currentSpeakerId);
                        }
                    }

                    delegate: EditorButton {
                        id: chip

                        required property var modelData
                        required property int index
                        readonly property bool selected: modelData.id === editor.currentSpeakerId

                        objectName: "stripChip"
                        width: 60
                        height: strip.height
                        focusPolicy: Qt.NoFocus
                        onClicked: editor.speakerTapped(modelData.id)
                        // The strip's keyboard place: the arrow keys give the current chip the focus
                        // with no reason of the keyboard's, so its ring follows the strip's focus.
                        focusRing.visible: strip.activeFocus && chip.ListView.isCurrentItem

                        contentItem: Column {
                            topPadding: 8
                            spacing: 4

                            Item {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 48
                                height: 48

                                Rectangle {
                                    anchors.fill: parent
                                    radius: 24
                                    color: Theme.surfaceContainerHigh
                                    border.width: chip.selected ? 2 : 0
                                    border.color: Theme.primary
                                }

                                Image {
                                    anchors.centerIn: parent
                                    width: 24
                                    height: 24
                                    sourceSize: Qt.size(24, 24)
                                    source: "qrc:/assets/svgs/ic_user.svg"
                                }

                                // Covers the person icon once it has loaded.
                                CircleImage {
                                    anchors.centerIn: parent
                                    size: 42
                                    url: chip.modelData.avatar
                                }

                                Rectangle {
                                    visible: chip.selected
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    width: 14
                                    height: 14
                                    radius: 7
                                    color: Theme.primary

                                    Text {
                                        anchors.centerIn: parent
                                        text: "✓"
                                        font.pixelSize: 9
                                        color: Theme.onPrimary
                                    }
                                }
                            }

                            ThemeText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 48
                                horizontalAlignment: Text.AlignHCenter
                                text: chip.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.labelSmall
                                color: chip.selected ? Theme.primary : Theme.onSurface
                            }
                        }
                    }
                }

                // The strip fades out at its right edge; touches pass through.
                Rectangle {
                    objectName: "stripFade"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: 24
                    visible: strip.visible
                    gradient: Gradient {
                        orientation: Gradient.Horizontal

                        GradientStop {
                            position: 0
                            color: Qt.rgba(Theme.background.r, Theme.background.g, Theme.background.b, 0)
                        }
                        GradientStop {
                            position: 1
                            color: Theme.background
                        }
                    }
                }

                // While the first voices load: five shimmering chips, and no button beside them.
                Row {
                    objectName: "stripSkeleton"
                    anchors.fill: parent
                    visible: editor.stripLoading
                    clip: true

                    Repeater {
                        model: 5

                        delegate: Column {
                            width: 60
                            topPadding: 8
                            spacing: 4

                            SkeletonBox {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 48
                                height: 48
                                circle: true
                            }

                            ThemeText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: "主播名"
                                font: Theme.labelSmall
                                color: Theme.surfaceContainerHighest
                            }
                        }
                    }
                }
            }

            EditorButton {
                objectName: "chooseSpeaker"
                visible: !editor.stripLoading
                Layout.preferredWidth: 64
                Layout.fillHeight: true
                onClicked: editor.chooseSpeaker()

                contentItem: Column {
                    topPadding: 14
                    spacing: 4

                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 30
                        height: 30
                        sourceSize: Qt.size(30, 30)
                        source: "qrc:/assets/svgs/ic_speaker.svg"
                    }

                    ThemeText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "选主播"
                        font: Theme.labelSmall
                        color: Theme.onSurface
                    }
                }
            }
        }

        AppDivider {
            Layout.fillWidth: true
        }

        // Text input area.
        ScrollView {
            id: textScroll

            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 96
            contentWidth: availableWidth

            AppTextArea {
                id: textArea

                objectName: "dubbingText"
                // Typed text is never lost: the field takes the keys as soon as the page opens.
                focus: true
                Component.onCompleted: textArea.forceActiveFocus()
                textFormat: TextEdit.PlainText
                persistentSelection: true
                selectByMouse: true
                background: null
                // Tall enough for the wrapped hint, so the scroll view can show all of it.
                implicitHeight: Math.max(contentHeight, hintHeight) + topPadding + bottomPadding
                hint: "输入需要配音的文字，开始配音吧！\n温馨提示：\n1.规范使用标点，比如使用。；！？断句，配音效果更好,用感叹号提升表达气势，千万不要不使用标点（非常重要！！！）\n2.如果多音字发音不对，可以点击发音纠正，指定发音。\n3.如果句中停顿节奏不对，可以在弹起键盘后，点击\"停0.3秒\"插入停顿，或者\"不要停\"移除停顿。\n4.如果数字朗读不对，可以直接用汉字输入代替数字，如99朗读成九十九，但是想要读成九九，可以直接输入汉字\"九九\"。\n5.点击右上角使用教程按钮，查看详细使用教程。"
                onTextChanged: {
                    if (text !== editor.text)
                        editor.userEdited(text, selectionStart, selectionEnd);
                }
            }
        }

        RowLayout {
            Layout.fillHeight: false
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12

            ThemeText {
                Layout.fillWidth: true
                text: "音频内容由AI合成"
                elide: Text.ElideRight
                font: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }

            ThemeText {
                objectName: "textLength"
                text: "字数：" + editor.textLength
                font: Theme.labelSmall
                color: Theme.onSurfaceVariant
            }
        }

        // Pause insert bar: always shown on the desktop; its buttons leave the field's selection alone.
        RowLayout {
            Layout.fillHeight: false
            objectName: "pauseBar"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 4

            ThemeText {
                text: "停顿控制"
                font: Theme.bodySmall
                color: Theme.onSurface
            }

            Repeater {
                model: [{ label: "不要停", time: 0.0 }, { label: "停0.3秒", time: 0.3 }]

                // Narrower than the theme's 20 px sides: the bar fits a 360 px window.
                delegate: OutlinedButton {
                    required property var modelData

                    objectName: "pauseButton"
                    leftPadding: 10
                    rightPadding: 10
                    text: modelData.label
                    focusPolicy: Qt.TabFocus
                    onClicked: editor.insertPause(modelData.time, textArea.selectionStart, textArea.selectionEnd)
                }
            }

            Item {
                Layout.fillWidth: true
            }

            PrimaryButton {
                objectName: "doneAndPlay"
                enabled: editor.editing
                leftPadding: 14
                rightPadding: 14
                text: "完成并试听"
                onClicked: {
                    forceActiveFocus();
                    editor.handleDoneAndPlay();
                }
            }
        }

        // Playback bar.
        ColumnLayout {
            Layout.fillHeight: false
            objectName: "playbackBar"
            enabled: editor.editing
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            spacing: 2

            RowLayout {
                visible: editor.hasSynthesis
                Layout.fillWidth: true

                Text {
                    objectName: "positionText"
                    text: editor.formatTime(seek.pressed ? Math.round(seek.value * editor.totalMs) : editor.positionMs)
                    font.family: "Noto Sans Mono CJK SC"
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }

                PreviewSeekBar {
                    id: seek

                    objectName: "seekSlider"
                    Layout.fillWidth: true
                    progress: editor.progress
                    buffered: editor.bufferedProgress
                    onSeekRequested: value => editor.seekToProgress(value)
                }

                Text {
                    objectName: "totalText"
                    text: editor.formatTime(editor.totalMs)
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
                    onClicked: editor.chooseSpeaker()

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
                                visible: editor.speakerAvatar === "" || speakerAvatar.status === Image.Error
                                sourceSize: Qt.size(16, 16)
                                source: "qrc:/assets/svgs/ic_user.svg"
                            }

                            CircleImage {
                                id: speakerAvatar

                                objectName: "speakerAvatar"
                                anchors.centerIn: parent
                                size: 28
                                url: editor.speakerAvatar
                            }
                        }

                        ThemeText {
                            objectName: "speakerName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 80)
                            text: editor.speakerName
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
                    visible: editor.hasSynthesis
                    enabled: editor.downloadEnabled
                    leftPadding: 12
                    rightPadding: 12
                    text: "下载"
                    focusPolicy: Qt.TabFocus
                    onClicked: editor.handleExport()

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
                    readonly property string look: editor.busy ? "busy" : editor.playerStatus === 2 ? "pause" : "play"

                    leftPadding: 14
                    rightPadding: 16
                    text: "试听"
                    focusPolicy: Qt.TabFocus
                    onClicked: {
                        if (!editor.busy)
                            editor.handlePlayPreview();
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

        // Waveform tracks, only with a voice and an analysed music: 50 px each, the label column
        // 14 px wide, the waveform inset 4 px from the strip's left and 6 px from its top and bottom.
        ColumnLayout {
            Layout.fillHeight: false
            objectName: "waveforms"
            visible: editor.showWaveforms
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
                                peaks: track.voice ? editor.voicePeaks : editor.musicPeaks
                                peaksPerSecond: track.voice ? Math.round(editor.voicePeaksPerSecond * editor.voiceSpeed)
                                                            : editor.musicPeaksPerSecond
                                offsetMs: track.voice ? editor.voiceDelayMs : editor.bgmStartMs
                                maxOffsetMs: track.voice ? 10000 : editor.musicDurationMs
                                onDragStarted: editor.waveformDragStart()
                                onOffsetEdited: offset => {
                                    if (track.voice)
                                        editor.voiceDelayChanged(offset);
                                    else
                                        editor.bgmStartChanged(offset);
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
                            visible: !track.voice && editor.musicName !== ""
                            anchors.left: parent.left
                            anchors.bottom: parent.bottom
                            anchors.margins: 2
                            width: Math.min(implicitWidth, parent.width / 2)
                            text: editor.musicName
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
                            onClicked: editor.removeBgm()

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

        // Bottom navigation: four tools.
        RowLayout {
            Layout.fillHeight: false
            objectName: "bottomNav"
            enabled: editor.editing
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.bottomMargin: 8
            spacing: 0

            Repeater {
                model: [
                    { label: "找模板", icon: "ic_nav_template.svg" },
                    { label: "选音乐", icon: "ic_nav_music.svg" },
                    { label: "改多音字", icon: "ic_nav_polyphone.svg" },
                    { label: "音频设置", icon: "ic_nav_audio_settings.svg" }
                ]

                delegate: EditorButton {
                    id: navItem

                    required property var modelData
                    required property int index

                    objectName: "navItem"
                    Layout.fillWidth: true
                    implicitHeight: 56
                    ringRadius: 0
                    onClicked: {
                        page.forceActiveFocus();
                        if (index === 0)
                            editor.chooseTemplate();
                        else if (index === 1)
                            editor.chooseBgm();
                        else if (index === 2)
                            editor.showCorrectionPage();
                        else
                            settingsDrawer.open();
                    }

                    contentItem: Column {
                        spacing: 2

                        Image {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 30
                            height: 30
                            sourceSize: Qt.size(30, 30)
                            source: "qrc:/assets/svgs/" + navItem.modelData.icon
                        }

                        ThemeText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: navItem.modelData.label
                            font: Theme.labelSmall
                            color: Theme.onSurface
                        }
                    }
                }
            }
        }
    }

    // One slider row of the settings drawer: label, slider over its end labels, value text.
    component SettingRow: RowLayout {
        id: row

        property string label
        property string lowLabel
        property string highLabel
        property real from: 0
        property real to: 1
        property real stepSize: 0
        property real value
        property string valueText
        signal moved(real value)
        signal changeEnded()

        Layout.fillWidth: true

        ThemeText {
            Layout.preferredWidth: 80
            text: row.label
            font: Theme.bodyMedium
            color: Theme.onSurface
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0

            Slider {
                id: rowSlider

                Layout.fillWidth: true
                from: row.from
                to: row.to
                stepSize: row.stepSize
                snapMode: row.stepSize > 0 ? Slider.SnapAlways : Slider.NoSnap
                wheelEnabled: false
                value: Math.max(row.from, Math.min(row.to, row.value))
                onMoved: row.moved(value)
                // One change end per release: the mouse, or an arrow key (auto-repeat included).
                onPressedChanged: {
                    if (!pressed)
                        row.changeEnded();
                }
                Keys.onReleased: event => {
                    if (!event.isAutoRepeat && (event.key === Qt.Key_Left || event.key === Qt.Key_Right))
                        row.changeEnded();
                }

                ToolTip {
                    parent: rowSlider.handle
                    visible: rowSlider.pressed
                    text: row.valueText
                }
            }

            RowLayout {
                Layout.fillWidth: true

                ThemeText {
                    Layout.fillWidth: true
                    text: row.lowLabel
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }

                ThemeText {
                    text: row.highLabel
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
            }
        }

        Text {
            Layout.preferredWidth: 48
            horizontalAlignment: Text.AlignRight
            text: row.valueText
            font.family: "Noto Sans Mono CJK SC"
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    // Audio settings drawer.
    Drawer {
        id: settingsDrawer

        objectName: "settingsDrawer"
        edge: Qt.BottomEdge
        // The keyboard goes into the sheet while it is open.
        focus: true
        width: page.width
        height: Math.min(page.height * 0.6, settingsColumn.implicitHeight + 32)
        modal: true

        background: Rectangle {
            color: Theme.surface
            radius: 12
        }

        // The sheet scrolls where the window is too low for all of it.
        Flickable {
            id: settingsFlick

            objectName: "settingsFlick"
            anchors.fill: parent
            contentHeight: settingsColumn.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            // A control the keyboard moves to scrolls into view.
            Connections {
                target: settingsDrawer.opened ? page.Window.window : null

                function onActiveFocusItemChanged() {
                    const item = page.Window.activeFocusItem;
                    let inside = false;
                    for (let i = item; i; i = i.parent)
                        inside = inside || i === settingsColumn;
                    if (inside)
                        settingsScroller.ensureVisible(item, 8, 0);
                }
            }

            KeyScroller {
                id: settingsScroller

                flickable: settingsFlick
            }

            // Outside the editing state (an error keeps its editing state's settings) it shows nothing.
            ColumnLayout {
                id: settingsColumn

                objectName: "settingsColumn"
                x: 16
                y: 16
                width: settingsFlick.width - 32
                spacing: 8
                visible: editor.hasMixSettings

                ThemeText {
                    Layout.alignment: Qt.AlignHCenter
                    text: "音频设置"
                    font: Theme.titleMedium
                    color: Theme.onSurface
                }

                SettingRow {
                    objectName: "speedRow"
                    label: "语速调节"
                    lowLabel: "0.8x"
                    highLabel: "1.2x"
                    from: 0.8
                    to: 1.2
                    stepSize: 0.05
                    value: editor.voiceSpeed
                    valueText: editor.voiceSpeed.toFixed(2) + "x"
                    onMoved: value => editor.setVoiceSpeed(value)
                    onChangeEnded: editor.settingsChangeEnd()
                }

                SettingRow {
                    objectName: "voiceVolumeRow"
                    label: "人声音量"
                    lowLabel: "0"
                    highLabel: "100"
                    value: editor.voiceVolume
                    valueText: editor.percentText(editor.voiceVolume)
                    onMoved: value => editor.setVoiceVolume(value)
                    onChangeEnded: editor.settingsChangeEnd()
                }

                SettingRow {
                    objectName: "bgmVolumeRow"
                    label: "配乐音量"
                    lowLabel: "0"
                    highLabel: "100"
                    value: editor.bgmVolume
                    valueText: editor.percentText(editor.bgmVolume)
                    onMoved: value => editor.setBgmVolume(value)
                    onChangeEnded: editor.settingsChangeEnd()
                }

                SettingRow {
                    objectName: "gapRow"
                    visible: editor.voiceLoopMode
                    label: "人声间隔"
                    lowLabel: "0s"
                    highLabel: "30s"
                    stepSize: 1 / 30
                    value: editor.voiceGapMs / 30000
                    valueText: editor.gapText(editor.voiceGapMs)
                    onMoved: value => editor.setVoiceGapMs(Math.round(value * 30000))
                    onChangeEnded: editor.settingsChangeEnd()
                }

                RowLayout {
                    Layout.fillWidth: true

                    ThemeText {
                        Layout.fillWidth: true
                        text: "文本循环至配乐结束"
                        wrapMode: Text.Wrap
                        font: Theme.bodyMedium
                        color: Theme.onSurface
                    }

                    Switch {
                        id: loopSwitch

                        objectName: "loopSwitch"
                        checked: editor.voiceLoopMode
                        Accessible.name: "文本循环至配乐结束"
                        onToggled: {
                            editor.setVoiceLoopMode(checked);
                            editor.settingsChangeEnd();
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true

                    ThemeText {
                        Layout.fillWidth: true
                        text: "人声播放时配乐音量减小"
                        wrapMode: Text.Wrap
                        font: Theme.bodyMedium
                        color: Theme.onSurface
                    }

                    Switch {
                        id: duckSwitch

                        objectName: "duckSwitch"
                        checked: editor.bgmVolumeDown
                        Accessible.name: "人声播放时配乐音量减小"
                        onToggled: {
                            editor.setBgmVolumeDown(checked);
                            editor.settingsChangeEnd();
                        }
                    }
                }
            }
        }
    }

    // The processing panel and the export progress panel: modal over the whole page, the app bar
    // included, holding the keyboard (what is behind is disabled meanwhile). Back requests reach
    // the page's rule through the window's keys.
    FocusScope {
        objectName: "processingPanel"
        parent: page
        // Over the header, which the page puts at 1.
        z: 2
        anchors.fill: parent
        visible: page.panelShown
        onVisibleChanged: {
            if (visible)
                forceActiveFocus();
            else if (activeFocus)
                page.forceActiveFocus();
        }
        // Tab and Backtab find no other control and leave the focus, and its reason, as it was
        // given: they mark 取消 as the keyboard's, so it shows its ring.
        Keys.onPressed: event => {
            if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
                return;
            event.accepted = true;
            if (panelCancel.visible) {
                const reason = event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason;
                panelCancel.forceActiveFocus(reason);
                panelCancel.focusReason = reason;
            }
        }

        Rectangle {
            anchors.fill: parent
            color: "#80000000"
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }

        Rectangle {
            anchors.centerIn: parent
            width: 180
            height: panelColumn.implicitHeight + 32
            radius: 8
            color: Theme.surface

            ColumnLayout {
                id: panelColumn

                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: parent.visible
                }

                ThemeText {
                    objectName: "panelMessage"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: editor.exportShown ? editor.exportText : editor.processingMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }

                ProgressBar {
                    Layout.fillWidth: true
                    readonly property int percent: editor.exportShown ? editor.exportPercent : editor.processingProgress
                    visible: editor.processingShown || percent >= 1
                    indeterminate: percent < 1
                    from: 0
                    to: 100
                    value: percent
                }

                AppDivider {
                    objectName: "panelDivider"
                    visible: editor.processingShown && !editor.exportShown
                    Layout.fillWidth: true
                    space: 1
                }

                OutlinedButton {
                    id: panelCancel

                    objectName: "panelCancel"
                    visible: editor.processingShown && !editor.exportShown
                    focus: true
                    Layout.alignment: Qt.AlignHCenter
                    text: "取消"
                    onClicked: editor.cancelProcessing()
                }
            }
        }
    }
}
