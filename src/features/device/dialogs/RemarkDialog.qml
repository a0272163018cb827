import QtQuick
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

            CrossIcon {
                objectName: "clearRemark"
                visible: field.text.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                thickness: 1.5
                color: Theme.onSurfaceVariant

                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -6
                    cursorShape: Qt.PointingHandCursor
                    onClicked: field.clear()
                }
            }
        }
    }
}
