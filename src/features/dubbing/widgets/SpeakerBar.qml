import QtQuick
import QtQuick.Layouts
import Miravo

// The editor's speaker bar: one tap picks a voice of the first category; the button opens the
// picker. Like the playback bar and the tools, it waits for the opening (the voice lookup of a
// draft or template): a choice made before it would reach no editing state and be lost. The text
// and the pauses take input at once.
RowLayout {
    id: root

    required property DubbingPageState pageState

    enabled: root.pageState.editing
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
            visible: !root.pageState.stripLoading
            orientation: ListView.Horizontal
            clip: true
            model: root.pageState.stripSpeakers
            boundsBehavior: Flickable.StopAtBounds
            // The last chip can come out from under the fade.
            rightMargin: fade.width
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
                    if (root.pageState.stripSpeakers[i].id === root.pageState.currentSpeakerId)
                        currentIndex = i;
                }
                strip.showCurrent();
            }
            onCurrentIndexChanged: if (activeFocus) strip.showCurrent()

            // The chip the keyboard is on stays in view, clear of the fade (the view itself does
            // not follow its current chip here); a centring under way gives way to it.
            function showCurrent() {
                if (!currentItem)
                    return;
                scrollAnimation.stop();
                stripScroller.ensureVisibleAcross(currentItem, fade.width);
            }

            function takeCurrent() {
                if (currentIndex >= 0 && currentIndex < count)
                    root.pageState.speakerTapped(root.pageState.stripSpeakers[currentIndex].id);
            }

            function scrollTo(id) {
                for (let i = 0; i < count; ++i) {
                    if (root.pageState.stripSpeakers[i].id === id) {
                        const target = i * 60 - width / 2 + 30;
                        scrollAnimation.to = Math.max(0, Math.min(target, contentWidth - width));
                        scrollAnimation.restart();
                        return;
                    }
                }
            }

            KeyScroller {
                id: stripScroller

                flickable: strip
            }

            NumberAnimation {
                id: scrollAnimation

                target: strip
                property: "contentX"
                duration: 300
                easing.type: Easing.OutCubic
            }

            Connections {
                target: root.pageState

                function onCurrentSpeakerIdChanged() {
                    if (root.pageState.currentSpeakerId > 0)
                        Later.call(strip, strip.scrollTo, root.pageState.currentSpeakerId);
                }
            }

            delegate: EditorButton {
                id: chip

                required property var modelData
                required property int index
                readonly property bool selected: modelData.id === root.pageState.currentSpeakerId

                objectName: "stripChip"
                width: 60
                height: strip.height
                focusPolicy: Qt.NoFocus
                onClicked: root.pageState.speakerTapped(modelData.id)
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
                                textFormat: Text.PlainText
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
            id: fade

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
            visible: root.pageState.stripLoading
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
        visible: !root.pageState.stripLoading
        Layout.preferredWidth: 64
        Layout.fillHeight: true
        onClicked: root.pageState.chooseSpeaker()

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
