import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One work or draft as a card: the voice, the actions, the name with its play button, the text
// (two lines until tapped) and the info bar. Taps act as selection in select mode; a
// press-and-hold, a right click, the Menu key or Shift+F10 is the long press, and Delete asks to
// delete where the long press is offered.
AbstractButton {
    id: card

    objectName: "workCard"
    property string name
    property string preview
    property int textLen: 0
    property string timeText
    property string speakerName
    property string avatarUrl
    property bool hasAudio: false
    property bool selectMode: false
    property bool selected: false
    property bool showActions: true
    property bool paidMark: false
    property bool canLongPress: false
    property bool canPlay: false
    property bool canSend: false
    property bool canDownload: false

    signal selectRequested()
    signal longPressed()
    signal deleteRequested()
    signal playRequested()
    signal sendRequested()
    signal downloadRequested()
    signal makeRequested()

    property bool expanded: false

    implicitHeight: content.implicitHeight + 24
    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    onClicked: {
        if (card.selectMode)
            card.selectRequested();
    }
    onPressAndHold: {
        if (card.canLongPress)
            card.longPressed();
    }
    // On the card or any of its buttons.
    Keys.onDeletePressed: event => {
        event.accepted = card.canLongPress;
        if (card.canLongPress)
            card.deleteRequested();
    }

    ContextKey {
        enabled: card.canLongPress
        onActivated: card.longPressed()
    }

    background: Rectangle {
        radius: 12
        color: card.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
        // A chosen card is outlined in the brand colour; the others keep a hairline, so cards
        // stand apart from the page in the light theme too.
        border.width: card.selectMode && card.selected ? 2 : 1
        border.color: card.selectMode && card.selected ? Theme.primary : Theme.outlineVariant

        // In the background, whose parent is no control: it names its control.
        FocusRing { control: card }
    }

    contentItem: Item {}

    Row {
        id: content

        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        // The selection mark: the whole card is the tap target too.
        AbstractButton {
            id: mark

            objectName: "workSelectMark"
            visible: card.selectMode
            width: 24
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            onClicked: card.selectRequested()

            contentItem: Item {
                Image {
                    anchors.fill: parent
                    visible: card.selected
                    source: "qrc:/assets/svgs/select.svg"
                    sourceSize: Qt.size(24, 24)
                }
                SvgIcon {
                    anchors.fill: parent
                    visible: !card.selected
                    source: "qrc:/assets/svgs/select.svg"
                    color: Theme.outlineVariant
                }
            }
            background: Item {}
        }

        Column {
            width: content.width - (mark.visible ? mark.width + content.spacing : 0)
            spacing: 8

            // The voice, and the actions on the right.
            Item {
                width: parent.width
                height: Math.max(voice.implicitHeight, actions.implicitHeight)

                Row {
                    id: voice

                    spacing: 8

                    Item {
                        width: 32
                        height: 32
                        anchors.verticalCenter: parent.verticalCenter

                        // The person icon stays under the avatar: it shows whenever there is
                        // no avatar or it does not load.
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: Theme.surfaceContainerHighest
                        }
                        SvgIcon {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            source: "qrc:/assets/svgs/ic_user.svg"
                            color: Theme.onSurfaceVariant
                        }
                        CircleImage {
                            visible: card.avatarUrl !== ""
                            url: card.avatarUrl
                            size: 32
                        }
                    }
                    ThemeText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 120)
                        text: card.speakerName
                        font: Theme.labelMedium
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }

                Row {
                    id: actions

                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    visible: card.showActions && !card.selectMode

                    WorkItemAction {
                        objectName: "workSend"
                        visible: card.canSend
                        text: "发送"
                        icon.source: "qrc:/assets/svgs/ic_template_send.svg"
                        onClicked: card.sendRequested()
                    }
                    WorkItemAction {
                        objectName: "workDownload"
                        visible: card.canDownload
                        text: "下载"
                        icon.source: "qrc:/assets/svgs/ic_template_download.svg"
                        onClicked: card.downloadRequested()
                    }
                    WorkItemAction {
                        objectName: "workMake"
                        text: "去制作"
                        icon.source: "qrc:/assets/svgs/ic_template_make.svg"
                        onClicked: card.makeRequested()
                    }
                }
            }

            // The name, and the play button when the work can be played.
            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, play.visible ? play.height : 0)

                ThemeText {
                    id: title

                    anchors.left: parent.left
                    anchors.right: play.visible ? play.left : parent.right
                    anchors.rightMargin: play.visible ? 8 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.name
                    font: Theme.titleMedium
                    color: Theme.onSurface
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                AbstractButton {
                    id: play

                    objectName: "workPlay"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30
                    height: 30
                    visible: card.hasAudio && card.canPlay
                    enabled: !card.selectMode
                    opacity: card.selectMode ? 0.3 : 1
                    focusPolicy: Qt.TabFocus
                    onClicked: card.playRequested()

                    contentItem: Image {
                        source: "qrc:/assets/svgs/ic_play_circle.svg"
                        sourceSize: Qt.size(30, 30)
                    }
                    background: Item {
                        FocusRing { control: play }
                    }
                }
            }

            // The text: two lines until tapped, outside select mode.
            AbstractButton {
                id: textButton

                objectName: "workText"
                width: parent.width
                implicitHeight: previewText.implicitHeight
                visible: card.preview !== ""
                focusPolicy: Qt.TabFocus
                onClicked: {
                    if (card.selectMode)
                        card.selectRequested();
                    else
                        card.expanded = !card.expanded;
                }
                onPressAndHold: {
                    if (card.canLongPress)
                        card.longPressed();
                }

                contentItem: ThemeText {
                    id: previewText

                    text: card.preview
                    font: Theme.bodyMedium
                    color: Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: card.expanded ? 100000 : 2
                }
                background: Item {
                    FocusRing { control: textButton }
                }
            }

            // The info bar.
            Row {
                spacing: 12

                ThemeText {
                    text: card.textLen + "字"
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
                ThemeText {
                    visible: card.paidMark
                    text: "已支付"
                    font: Theme.labelSmall
                    color: Theme.primary
                }
                ThemeText {
                    text: card.timeText
                    font: Theme.labelSmall
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    // A right click is a long press. The card and its buttons accept every mouse button and take
    // a press over from a handler, so this area lies above them all and keeps the right button for
    // itself: the card's own click (which in select mode flips the selection) never follows it.
    // Other buttons, hovering and the wheel pass through.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: {
            if (card.canLongPress)
                card.longPressed();
        }
    }
}
