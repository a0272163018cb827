import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// One template card: the voice, the actions "发送", "下载" and "去制作", the title with its preview
// button and the text (two lines until tapped). A skeleton card shows grey shapes instead.
Rectangle {
    id: card

    property var templateValue
    property string keyword: ""
    property int collapsedLines: 2
    // "去制作" is enabled only when the caller handles `make`.
    property bool makeEnabled: false
    property bool skeleton: false

    signal make(var chosen)

    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Theme.dark ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
    border.width: Theme.dark ? 0 : 1
    border.color: Theme.outline

    TemplateListItemState {
        id: itemState

        templateValue: card.skeleton ? undefined : card.templateValue
        keyword: card.keyword
        highlightColor: Theme.primary
    }

    component ActionButton: AbstractButton {
        id: actionButton

        property string label
        property url iconSource
        property bool skeleton: false

        Layout.fillWidth: true
        Layout.fillHeight: true
        opacity: enabled || skeleton ? 1 : 0.4
        hoverEnabled: true

        HoverHandler {
            enabled: actionButton.enabled && !actionButton.skeleton
            cursorShape: Qt.PointingHandCursor
        }

        FocusRing {}

        contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 4

            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 16
                height: 16

                SvgIcon {
                    anchors.fill: parent
                    visible: !actionButton.skeleton
                    source: actionButton.iconSource
                    color: Theme.onSurface
                }
                SkeletonBox {
                    anchors.fill: parent
                    visible: actionButton.skeleton
                    circle: true
                }
            }
            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !actionButton.skeleton
                text: actionButton.label
                textFormat: Text.PlainText
                font: Theme.labelSmall
                color: Theme.onSurface
            }
        }
        }
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 10
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Column {
                Layout.preferredWidth: 40
                Layout.alignment: Qt.AlignTop
                spacing: 4

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 30
                    height: 30

                    // The person icon until the avatar has loaded (or when there is none).
                    Image {
                        anchors.fill: parent
                        visible: !card.skeleton
                        source: "qrc:/assets/svgs/ic_user.svg"
                        sourceSize.width: 60
                        sourceSize.height: 60
                    }
                    CircleImage {
                        visible: !card.skeleton && itemState.avatarUrl !== ""
                        url: itemState.avatarUrl
                        size: 30
                    }
                    SkeletonBox {
                        anchors.fill: parent
                        visible: card.skeleton
                        circle: true
                    }
                }
                ThemeText {
                    width: 40
                    horizontalAlignment: Text.AlignHCenter
                    visible: !card.skeleton
                    text: itemState.speakerName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
                SkeletonBox {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: card.skeleton
                    width: 32
                    height: 10
                }
            }

            Item { Layout.fillWidth: true }

            RowLayout {
                Layout.preferredWidth: 159
                Layout.maximumWidth: 159
                Layout.preferredHeight: 50
                spacing: 0

                ActionButton {
                    objectName: "templateSend"
                    skeleton: card.skeleton
                    label: "发送"
                    iconSource: "qrc:/assets/svgs/ic_template_send.svg"
                    enabled: !card.skeleton
                    onClicked: itemState.send()
                }
                ActionButton {
                    objectName: "templateDownload"
                    skeleton: card.skeleton
                    label: "下载"
                    iconSource: "qrc:/assets/svgs/ic_template_download.svg"
                    enabled: !card.skeleton && itemState.hasParam && itemState.speakerKnown
                    onClicked: itemState.download()
                }
                ActionButton {
                    objectName: "templateMake"
                    skeleton: card.skeleton
                    label: "去制作"
                    iconSource: "qrc:/assets/svgs/ic_template_make.svg"
                    enabled: !card.skeleton && card.makeEnabled
                    onClicked: card.make(card.templateValue)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ThemeText {
                Layout.fillWidth: true
                visible: !card.skeleton
                text: itemState.marked ? itemState.titleMarkup : itemState.title
                textFormat: itemState.marked ? Text.StyledText : Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.titleLarge
                color: Theme.onSurface

                TapHandler { onTapped: itemState.toggleExpanded() }
            }
            SkeletonBox {
                Layout.fillWidth: true
                Layout.preferredHeight: 18
                Layout.rightMargin: 80
                visible: card.skeleton
            }
            Item {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36

                MusicPlayButton {
                    anchors.centerIn: parent
                    visible: !card.skeleton
                    url: itemState.audioUrl
                }
                SkeletonBox {
                    anchors.fill: parent
                    visible: card.skeleton
                    circle: true
                }
            }
        }

        Text {
            Layout.fillWidth: true
            visible: !card.skeleton
            text: itemState.marked ? itemState.textMarkup : itemState.text
            textFormat: itemState.marked ? Text.StyledText : Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: itemState.isExpanded ? 100000 : card.collapsedLines
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            lineHeight: 1.2

            // The text opens and closes on a tap, or on Space or Enter once Tab reached it.
            AbstractButton {
                id: expander

                objectName: "templateExpand"
                anchors.fill: parent
                focusPolicy: Qt.TabFocus
                onClicked: itemState.toggleExpanded()
                background: null

                FocusRing {}
            }
        }
        SkeletonLines {
            Layout.fillWidth: true
            visible: card.skeleton
            count: 2
        }
    }
}
