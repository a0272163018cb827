import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The outlined search field: a search icon before the text and, while `clearShown`, a clear
// button after it. Tab reaches the button; a click leaves the keys where they were. The page
// decides what clearing does (`clearClicked`).
AppTextField {
    id: field

    property bool clearShown: text !== ""

    signal clearClicked()

    placeholderText: "搜索"
    leftPadding: 40
    rightPadding: 40

    SvgIcon {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        source: "qrc:/assets/svgs/ic_search_white.svg"
        color: Theme.onSurfaceVariant
    }

    AbstractButton {
        objectName: "searchClear"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        visible: field.clearShown
        focusPolicy: Qt.TabFocus
        onClicked: field.clearClicked()

        background: Item {}
        contentItem: Item {
            CrossIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                color: Theme.onSurfaceVariant
            }
        }

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        FocusRing {
            margin: -4
            radius: 12
        }
    }
}
