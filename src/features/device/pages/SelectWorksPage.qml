import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Picks finished works to send to the loudspeaker.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    SelectWorksPageState {
        id: pickState
    }

    header: AppBar {
        title: "选择作品"
    }

    Item {
        id: body

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: confirmButton.top
        anchors.bottomMargin: 12

        DefaultLoadingIndicator {
            anchors.fill: parent
            visible: pickState.status === SelectWorksPageState.Loading
        }
        DefaultErrorIndicator {
            anchors.fill: parent
            visible: pickState.status === SelectWorksPageState.Error
            message: pickState.errorMessage
            retryEnabled: true
            onRetry: pickState.retry()
        }
        DefaultEmptyIndicator {
            anchors.fill: parent
            visible: pickState.status === SelectWorksPageState.Empty
            icon: "qrc:/assets/svgs/voice.svg"
            message: "暂无配音作品"
        }

        KeyScroller {
            id: scroller

            flickable: list
        }

        ListView {
            id: list

            anchors.fill: parent
            anchors.margins: 12
            visible: pickState.status === SelectWorksPageState.Loaded
            spacing: 12
            // Room for the spare below.
            topMargin: 4
            bottomMargin: 4
            clip: true
            // The arrows scroll (above) and move no current card, which takes the focus out of
            // the card Tab reached.
            keyNavigationEnabled: false
            model: pickState.works
            // No current card: the view gives the focus to a current card it makes again, which
            // takes it from the card Tab moved to.
            currentIndex: -1
            ScrollBar.vertical: AppScrollBar {}

            delegate: AbstractButton {
                id: card

                required property int index
                required property string name
                required property string preview
                required property string speakerName
                required property string avatarUrl
                required property bool ticked

                objectName: "workToSend"
                // The shared column of card lists in a wide window.
                x: (list.width - width) / 2
                width: Theme.columnWidth(list.width, 0)
                height: cardColumn.implicitHeight + 24
                hoverEnabled: true
                onClicked: pickState.toggle(card.index)
                // The list scrolls a card the keyboard moved to into view, whole, with a few pixels to
                // spare: the view's own Contain leaves a fraction of the last card under the list's
                // foot, and laying out the cards it brings in moves the ends by such fractions too.
                onVisualFocusChanged: if (visualFocus) scroller.ensureVisible(card, 4, 0)

                background: Rectangle {
                    radius: 10
                    color: card.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
                }

                contentItem: Item {}

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                // Inside the card: the list clips what lies outside.
                FocusRing {
                    margin: 0
                    radius: 10
                }

                Column {
                    id: cardColumn

                    x: 12
                    y: 12
                    width: card.width - 24
                    spacing: 8

                    Item {
                        width: parent.width
                        height: voice.implicitHeight

                        Column {
                            id: voice

                            spacing: 2

                            Item {
                                width: 32
                                height: 32

                                // The person icon stays under the avatar, so it shows whenever
                                // there is no avatar or it does not load.
                                SvgIcon {
                                    anchors.fill: parent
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
                                text: card.speakerName
                                font: Theme.labelSmall
                                color: Theme.onSurfaceVariant
                            }
                        }

                        Rectangle {
                            objectName: "tickMark"
                            anchors.right: parent.right
                            width: 22
                            height: 22
                            radius: 11
                            color: card.ticked ? Theme.primary : "transparent"
                            border.width: card.ticked ? 0 : 1.5
                            border.color: Theme.outline

                            CheckMark {
                                anchors.centerIn: parent
                                width: 12
                                height: 12
                                visible: card.ticked
                            }
                        }
                    }

                    ThemeText {
                        width: parent.width
                        text: card.name
                        font: Theme.titleSmall
                        color: Theme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    ThemeText {
                        width: parent.width
                        text: card.preview
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }

    PrimaryButton {
        id: confirmButton

        objectName: "confirmWorksButton"
        // Under the cards' column.
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        width: Theme.columnWidth(parent.width, 24)
        text: pickState.buttonText
        enabled: pickState.tickedCount > 0
        onClicked: pickState.confirm()
    }
}
