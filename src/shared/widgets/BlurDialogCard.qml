import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The layout of the blurred dialogs: a card 20 px from the sides and 24 px from top and bottom,
// its content 20 px inside, stacked with 20 px gaps: title row, body, buttons. Two buttons get
// equal widths 40 px apart, the declining one on the left. Enter answers with the confirming
// button (or the focused one).
FocusScope {
    id: frame

    property string title
    property bool showClose: false
    property string confirmText
    // Empty: no declining button.
    property string declineText
    default property alias body: bodyColumn.data

    signal closeClicked()
    signal confirmClicked()
    signal declineClicked()

    focus: true
    Keys.onReturnPressed: frame.confirmClicked()
    Keys.onEnterPressed: frame.confirmClicked()

    Rectangle {
        id: card

        anchors.centerIn: parent
        // A phone-wide card, also on a wide window.
        width: Theme.columnWidth(frame.width, 40, Theme.formWidth)
        height: Math.min(column.implicitHeight + 40, frame.height - 48)
        radius: 10
        color: Theme.surfaceContainer
        clip: true

        ColumnLayout {
            id: column

            x: 20
            y: 20
            width: card.width - 40
            spacing: 20

            Item {
                Layout.fillWidth: true
                implicitHeight: Math.max(titleText.implicitHeight, 20)

                ThemeText {
                    id: titleText

                    anchors.centerIn: parent
                    width: parent.width - 80
                    text: frame.title
                    font: Theme.titleLarge
                    color: Theme.onSurface
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }

                AbstractButton {
                    objectName: "dialogClose"
                    visible: frame.showClose
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    // The icon is 20 px; the button takes clicks a little around it.
                    anchors.rightMargin: -8
                    width: 36
                    height: 36
                    padding: 8
                    focusPolicy: Qt.TabFocus
                    onClicked: frame.closeClicked()

                    HoverHandler {
                        cursorShape: Qt.PointingHandCursor
                    }

                    contentItem: CrossIcon {
                        color: Theme.onSurfaceVariant
                    }

                    FocusRing {
                        margin: 0
                        radius: 18
                    }
                }
            }

            ColumnLayout {
                id: bodyColumn

                Layout.fillWidth: true
                spacing: 12
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 40

                DialogButton {
                    objectName: "dialogDecline"
                    visible: frame.declineText !== ""
                    confirming: false
                    text: frame.declineText
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: frame.declineClicked()
                }

                DialogButton {
                    objectName: "dialogConfirm"
                    text: frame.confirmText
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: frame.confirmClicked()
                }
            }
        }
    }
}
