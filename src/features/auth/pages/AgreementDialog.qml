import QtQuick
import QtQuick.Layouts
import Miravo

// Asks for the consent to the agreements before a code is sent. "同意以上协议并继续" answers
// true, the close icon false.
BlurDialogCard {
    id: dialog

    required property DialogRequest request

    title: "同意协议"
    showClose: true
    confirmText: "同意以上协议并继续"
    onCloseClicked: request.close(false)
    onConfirmClicked: request.close(true)

    AgreementText {
        Layout.fillWidth: true
        font: Theme.bodyMedium
        color: Theme.onSurface
        horizontalAlignment: Text.AlignHCenter
    }
}
