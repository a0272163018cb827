import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The dubbing editor: speaker, text with pause and reading marks, preview bar, the four tools
// and the panels of a running preview or export. Every rule is in DubbingPageState; the bars,
// the tracks, the settings sheet and the panel are widgets of their own beside EditorButton.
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
                Later.call(page, page.syncField);
        }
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
        width: Theme.columnWidth(parent.width, 0, 760)
        spacing: 0
        enabled: !page.panelShown

        SpeakerBar {
            pageState: editor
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

        PlaybackBar {
            pageState: editor
        }

        WaveformTracks {
            pageState: editor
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

    AudioSettingsDrawer {
        id: settingsDrawer

        pageState: editor
    }

    ProcessingPanel {
        pageState: editor
        parent: page
        // Over the header, which the page puts at 1.
        z: 2
        visible: page.panelShown
    }
}
