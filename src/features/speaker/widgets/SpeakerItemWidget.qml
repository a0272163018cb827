import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// One voice: avatar, name with its coloured tags, description, and its sample's play button. The
// row is a button (Tab, then Space chooses the voice); the play button is the next stop.
AbstractButton {
    id: root

    property string speakerName
    property string speakerDescription
    property string avatar
    property string sample
    property var speakerTags: []
    property bool skeleton: false

    signal tapped()

    objectName: skeleton ? "" : "speakerItem"
    implicitHeight: 70
    enabled: !root.skeleton
    // A click chooses the voice; it leaves the keyboard's focus with the list.
    focusPolicy: Qt.TabFocus
    leftPadding: 12
    topPadding: 12
    bottomPadding: 12
    rightPadding: 4
    onClicked: root.tapped()

    background: Rectangle {
        radius: 10
        color: root.pressed ? Qt.darker(Theme.surfaceContainer, 1.05) : Theme.surfaceContainer
    }

    HoverHandler {
        enabled: !root.skeleton
        cursorShape: Qt.PointingHandCursor
    }

    // Inside the row: the list clips what lies outside.
    FocusRing {
        margin: 0
        radius: 10
    }

    contentItem: RowLayout {
        spacing: 11

        Item {
            Layout.preferredWidth: 46
            Layout.preferredHeight: 46

            SkeletonBox {
                anchors.fill: parent
                radius: 23
                visible: root.skeleton
            }
            CircleImage {
                visible: !root.skeleton
                size: 46
                url: root.avatar
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Row {
                Layout.fillWidth: true
                spacing: 12
                clip: true

                ThemeText {
                    text: root.speakerName
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font: Theme.bodyLarge
                    color: root.skeleton ? "transparent" : Theme.onSurface

                    SkeletonBox {
                        anchors.fill: parent
                        visible: root.skeleton
                    }
                }

                Repeater {
                    model: root.speakerTags

                    delegate: Rectangle {
                        id: tag

                        required property var modelData
                        readonly property color tint: modelData.hasColor ? modelData.color : Theme.onSurfaceVariant

                        anchors.verticalCenter: parent.verticalCenter
                        width: tagLabel.implicitWidth + 20
                        height: 19
                        radius: 9.5
                        color: root.skeleton ? Theme.surfaceContainerHighest
                                             : Qt.rgba(tint.r, tint.g, tint.b, tint.a * 0.16)

                        ThemeText {
                            id: tagLabel

                            anchors.centerIn: parent
                            text: tag.modelData.name
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            font: Theme.labelLarge
                            color: root.skeleton ? "transparent" : tag.tint
                        }
                    }
                }
            }

            ThemeText {
                Layout.fillWidth: true
                text: root.speakerDescription
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.bodySmall
                color: root.skeleton ? "transparent" : Theme.onSurfaceVariant

                SkeletonBox {
                    width: parent.contentWidth
                    height: parent.height
                    visible: root.skeleton
                }
            }
        }

        Item {
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42

            SkeletonBox {
                anchors.fill: parent
                radius: 21
                visible: root.skeleton
            }
            MusicPlayButton {
                anchors.fill: parent
                visible: !root.skeleton && root.sample !== ""
                url: root.sample
            }
        }
    }
}
