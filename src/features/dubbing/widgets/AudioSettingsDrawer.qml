import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The editor's 音频设置 sheet: speed, the two volumes, the gap of a looped voice and the two
// switches. Each change ends once (a release, an arrow key let go, a toggle).
Drawer {
    id: settingsDrawer

    required property DubbingPageState pageState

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

                AppToolTip {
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
            textFormat: Text.PlainText
            Layout.preferredWidth: 48
            horizontalAlignment: Text.AlignRight
            text: row.valueText
            font.family: "Noto Sans Mono CJK SC"
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    objectName: "settingsDrawer"
    edge: Qt.BottomEdge
    // The keyboard goes into the sheet while it is open.
    focus: true
    // As wide as the page it is declared in.
    width: parent.width
    height: Math.min(parent.height * 0.6, settingsColumn.implicitHeight + 32)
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
            target: settingsDrawer.opened ? settingsDrawer.parent.Window.window : null

            function onActiveFocusItemChanged() {
                const item = settingsDrawer.parent.Window.activeFocusItem;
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
            visible: settingsDrawer.pageState.hasMixSettings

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
                value: settingsDrawer.pageState.voiceSpeed
                valueText: settingsDrawer.pageState.voiceSpeed.toFixed(2) + "x"
                onMoved: value => settingsDrawer.pageState.setVoiceSpeed(value)
                onChangeEnded: settingsDrawer.pageState.settingsChangeEnd()
            }

            SettingRow {
                objectName: "voiceVolumeRow"
                label: "人声音量"
                lowLabel: "0"
                highLabel: "100"
                value: settingsDrawer.pageState.voiceVolume
                valueText: settingsDrawer.pageState.percentText(settingsDrawer.pageState.voiceVolume)
                onMoved: value => settingsDrawer.pageState.setVoiceVolume(value)
                onChangeEnded: settingsDrawer.pageState.settingsChangeEnd()
            }

            SettingRow {
                objectName: "bgmVolumeRow"
                label: "配乐音量"
                lowLabel: "0"
                highLabel: "100"
                value: settingsDrawer.pageState.bgmVolume
                valueText: settingsDrawer.pageState.percentText(settingsDrawer.pageState.bgmVolume)
                onMoved: value => settingsDrawer.pageState.setBgmVolume(value)
                onChangeEnded: settingsDrawer.pageState.settingsChangeEnd()
            }

            SettingRow {
                objectName: "gapRow"
                visible: settingsDrawer.pageState.voiceLoopMode
                label: "人声间隔"
                lowLabel: "0s"
                highLabel: "30s"
                stepSize: 1 / 30
                value: settingsDrawer.pageState.voiceGapMs / 30000
                valueText: settingsDrawer.pageState.gapText(settingsDrawer.pageState.voiceGapMs)
                onMoved: value => settingsDrawer.pageState.setVoiceGapMs(Math.round(value * 30000))
                onChangeEnded: settingsDrawer.pageState.settingsChangeEnd()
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
                    checked: settingsDrawer.pageState.voiceLoopMode
                    Accessible.name: "文本循环至配乐结束"
                    onToggled: {
                        settingsDrawer.pageState.setVoiceLoopMode(checked);
                        settingsDrawer.pageState.settingsChangeEnd();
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
                    checked: settingsDrawer.pageState.bgmVolumeDown
                    Accessible.name: "人声播放时配乐音量减小"
                    onToggled: {
                        settingsDrawer.pageState.setBgmVolumeDown(checked);
                        settingsDrawer.pageState.settingsChangeEnd();
                    }
                }
            }
        }
    }
}
