import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The remark of a binding: "确定" (or Enter) answers the text as typed, empty included;
// "取消", Esc or a click outside the card answer nothing.
Item {
    id: dialog

    required property DialogRequest request
    property string remark

    // A click outside the card closes with nothing.
    MouseArea {
        objectName: "outsideCard"
        anchors.fill: parent
        onClicked: mouse => {
            const card = frame.children[0];
            const inside = card.mapFromItem(dialog, mouse.x, mouse.y);
            if (!card.contains(inside))
                dialog.request.dismiss();
        }
    }

    BlurDialogCard {
        id: frame

        anchors.fill: parent
        title: "设备备注"
        declineText: "取消"
        confirmText: "确定"
        onDeclineClicked: dialog.request.dismiss()
        onConfirmClicked: dialog.request.close(field.text)

        AppTextField {
            id: field

            objectName: "remarkField"
            Layout.fillWidth: true
            placeholderText: "输入备注名称"
            text: dialog.remark
            focus: true
            rightPadding: 40
            onAccepted: dialog.request.close(field.text)
            Component.onCompleted: forceActiveFocus()

            // Tab reaches it; a click leaves the keys in the field, and it gives them back there
            // as it hides.
            AbstractButton {
                objectName: "clearRemark"
                visible: field.text.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                focusPolicy: Qt.TabFocus
                onClicked: {
                    field.clear();
                    field.forceActiveFocus();
                }

                background: Item {}
                contentItem: Item {
                    CrossIcon {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        thickness: 1.5
                        color: Theme.onSurfaceVariant
                    }
                }

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                FocusRing {
                    margin: -2
                    radius: 12
                }
            }
        }
    }
}
