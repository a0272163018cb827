import QtQuick
import QtQuick.Layouts
import Miravo

// A question with one button, or two when `secondaryText` is given.
BlurDialogCard {
    id: dialog

    required property DialogRequest request
    property string content
    property var secondaryText

    showClose: true
    declineText: secondaryText === undefined ? "" : secondaryText
    onCloseClicked: request.dismiss()
    onConfirmClicked: request.close(true)
    onDeclineClicked: request.close(false)

    ThemeText {
        Layout.fillWidth: true
        text: dialog.content
        font: Theme.bodyMedium
        color: Theme.onSurface
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
