import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// One template card: the voice, the actions "发送", "下载" and "去制作", the title with its preview
// button and the text (two lines until tapped). TemplateCardSkeleton stands for it while a list loads.
Rectangle {
    id: card

    property var templateValue
    property string keyword: ""
    property int collapsedLines: 2
    // "去制作" is enabled only when the caller handles `make`.
    property bool makeEnabled: false

    signal make(var chosen)

    implicitHeight: content.implicitHeight + 20
    radius: 10
    color: Theme.dark ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
    border.width: Theme.dark ? 0 : 1
    border.color: Theme.outline
    // A voice whose lookup failed is asked for again when the card shows again.
    onVisibleChanged: if (visible) itemState.shown()

    TemplateListItemState {
        id: itemState

        templateValue: card.templateValue
        keyword: card.keyword
        highlightColor: Theme.primary
    }

    component ActionButton: AbstractButton {
        id: actionButton

        property string label
        property url iconSource

        Layout.fillWidth: true
        Layout.fillHeight: true
        opacity: enabled ? 1 : 0.4
        hoverEnabled: true

        HoverHandler {
            enabled: actionButton.enabled
            cursorShape: Qt.PointingHandCursor
        }

        FocusRing {}

        contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 4

            SvgIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 16
                height: 16
                source: actionButton.iconSource
                color: Theme.onSurface
            }
            ThemeText {
                anchors.horizontalCenter: parent.horizontalCenter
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
                        source: "qrc:/assets/svgs/ic_user.svg"
                        sourceSize.width: 60
                        sourceSize.height: 60
                    }
                    CircleImage {
                        visible: itemState.avatarUrl !== ""
                        url: itemState.avatarUrl
                        size: 30
                    }
                }
                ThemeText {
                    width: 40
                    horizontalAlignment: Text.AlignHCenter
                    text: itemState.speakerName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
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
                    label: "发送"
                    iconSource: "qrc:/assets/svgs/ic_template_send.svg"
                    onClicked: itemState.send()
                }
                ActionButton {
                    objectName: "templateDownload"
                    label: "下载"
                    iconSource: "qrc:/assets/svgs/ic_template_download.svg"
                    enabled: itemState.hasParam && itemState.speakerKnown
                    onClicked: itemState.download()
                }
                ActionButton {
                    objectName: "templateMake"
                    label: "去制作"
                    iconSource: "qrc:/assets/svgs/ic_template_make.svg"
                    enabled: card.makeEnabled
                    onClicked: card.make(card.templateValue)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ThemeText {
                objectName: "templateTitle"
                Layout.fillWidth: true
                text: itemState.marked ? itemState.titleMarkup : itemState.title
                textFormat: itemState.marked ? Text.StyledText : Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.titleLarge
                color: Theme.onSurface

                TapHandler {
                    objectName: "titleTap"
                    onTapped: itemState.toggleExpanded()
                }
            }
            Item {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36

                MusicPlayButton {
                    anchors.centerIn: parent
                    url: itemState.audioUrl
                }
            }
        }

        ThemeText {
            objectName: "templateText"
            Layout.fillWidth: true
            text: itemState.marked ? itemState.textMarkup : itemState.text
            textFormat: itemState.marked ? Text.StyledText : Text.PlainText
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: itemState.isExpanded ? 100000 : card.collapsedLines
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant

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
    }
}
