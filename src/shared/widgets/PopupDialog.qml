import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A popup from the service: a close icon, its picture and, when it has one, its action button.
// Neither back nor a tap outside closes it.
Item {
    id: dialog

    required property DialogRequest request
    property var popup: ({})

    PopupDialogState {
        id: popupState

        request: dialog.request
        popup: dialog.popup
    }

    // The keyboard's control scrolls into view on a short window, with its ring.
    KeyScroller {
        id: scroller

        flickable: frame
    }

    Flickable {
        id: frame

        anchors.centerIn: parent
        width: dialog.width > 520 ? 420 : dialog.width - 16
        height: Math.min(column.implicitHeight, dialog.height * 0.9)
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column

            x: 8
            width: frame.width - 16
            spacing: 0
            // Room below the button for its ring and its shadow: the frame clips.
            bottomPadding: 8

            AbstractButton {
                objectName: "popupClose"
                anchors.right: parent.right
                width: 28
                height: 28
                hoverEnabled: true
                onClicked: popupState.close()
                onVisualFocusChanged: if (visualFocus) scroller.ensureVisible(this, 0, 0)

                background: Rectangle {
                    radius: width / 2
                    color: "black"
                    opacity: parent.hovered ? 0.45 : 0.3
                }
                contentItem: CrossIcon {
                    color: "white"
                }

                // Inside the button: the frame clips what lies outside.
                FocusRing {
                    margin: 0
                    radius: 14
                }
            }

            Item {
                width: 1
                height: 8
            }

            // Without an action button the picture runs the action, so it is the button then.
            AbstractButton {
                id: pictureBox

                objectName: "popupPictureButton"
                enabled: popupState.buttonText === ""
                width: column.width
                // The picture fitted to the width, a small one drawn larger.
                height: picture.status === Image.Ready && picture.implicitWidth > 0
                        ? width * picture.implicitHeight / picture.implicitWidth
                      : picture.status === Image.Loading ? 200 : 180
                onClicked: popupState.runAction()
                onVisualFocusChanged: if (visualFocus) scroller.ensureVisible(this, 0, 0)

                background: Item {}
                contentItem: Item {}

                // Loads the picture and gives its size; the rounded copy below draws it.
                Image {
                    id: picture

                    objectName: "popupPicture"
                    source: popupState.imageUrl
                    asynchronous: true
                    visible: false
                }

                // The picture with rounded corners: it fills the box, so the corners are its own.
                RoundedImage {
                    objectName: "popupRoundedPicture"
                    anchors.fill: parent
                    visible: picture.status === Image.Ready
                    source: picture.status === Image.Ready ? picture.source : ""
                    fillMode: Image.PreserveAspectFit
                    radius: 12
                }

                Rectangle {
                    anchors.fill: parent
                    visible: picture.status === Image.Loading
                    radius: 12
                    color: Theme.surfaceContainerHighest

                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        running: parent.visible
                    }
                }

                // No usable picture: the logo.
                Image {
                    anchors.centerIn: parent
                    visible: picture.status !== Image.Ready && picture.status !== Image.Loading
                    height: 180
                    width: 180
                    source: "qrc:/assets/images/logo.png"
                    fillMode: Image.PreserveAspectFit
                }

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                // Inside the picture: the frame clips what lies outside.
                FocusRing {
                    margin: 0
                    radius: 12
                }
            }

            Item {
                visible: popupState.buttonText !== ""
                width: 1
                height: 12
            }

            PrimaryButton {
                objectName: "popupAction"
                visible: popupState.buttonText !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.max(200, implicitWidth)
                implicitHeight: 44
                radius: 22
                text: popupState.buttonText
                font.pixelSize: 16
                enabled: !popupState.running
                onClicked: popupState.runAction()
                onVisualFocusChanged: if (visualFocus) scroller.ensureVisible(this, 4, 0)
            }
        }
    }
}
