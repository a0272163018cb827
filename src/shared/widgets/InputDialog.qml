import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import Miravo

// The name of a work: "取消" answers nothing, "确定" the trimmed name (a blank one does nothing).
BlurDialogCard {
    id: dialog

    required property DialogRequest request
    property string initialName

    title: "作品名称"
    declineText: "取消"
    confirmText: "确定"
    onDeclineClicked: request.dismiss()
    onConfirmClicked: nameState.confirm()

    InputDialogState {
        id: nameState

        initialName: dialog.initialName
        onAccepted: name => dialog.request.close(name)
    }

    AppTextField {
        id: field

        objectName: "nameField"
        Layout.fillWidth: true
        placeholderText: "作品标题"
        text: nameState.text
        focus: true
        rightPadding: clear.visible ? 40 : 12
        onTextEdited: {
            const before = cursorPosition;
            const proposedLength = text.length;
            const kept = nameState.edit(text);
            if (kept !== text) {
                text = kept;
                cursorPosition = Math.max(0, Math.min(kept.length, before - (proposedLength - kept.length)));
            }
        }

        AbstractButton {
            id: clear

            objectName: "clearName"
            visible: nameState.clearVisible
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 28
            height: 28
            padding: 6
            // Tab reaches it; a click leaves the keyboard in the field.
            focusPolicy: Qt.TabFocus
            onClicked: {
                nameState.clear();
                field.text = nameState.text;
                field.forceActiveFocus();
            }

            contentItem: CrossIcon {
                thickness: 1.5
                color: Theme.onSurfaceVariant
            }

            HoverHandler { cursorShape: Qt.PointingHandCursor }

            FocusRing {}
        }
    }
}
