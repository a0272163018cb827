import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One row of a settings list: the title at the left, the value and ">" at the right (">" alone
// without a value); the whole row is tappable.
AbstractButton {
    id: row

    property string value
    property color valueColor: Theme.onSurfaceVariant

    implicitHeight: 52
    hoverEnabled: true

    background: Rectangle {
        color: Theme.surfaceContainer
        Rectangle {
            anchors.fill: parent
            color: Theme.onSurface
            opacity: row.pressed ? 0.08 : row.hovered ? 0.04 : 0
        }
        Rectangle {
            anchors.bottom: parent.bottom
            x: 16
            width: parent.width - 32
            height: 1
            color: Theme.divider
        }
        // The keyboard focus shows as an outline.
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: row.visualFocus ? 2 : 0
            border.color: Theme.primary
        }
    }

    contentItem: Item {
        ThemeText {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            font: Theme.bodyLarge
            color: Theme.onSurface
        }

        ThemeText {
            objectName: "settingValue"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: row.value === "" ? ">" : row.value + " >"
            font: Theme.bodyMedium
            color: row.valueColor
        }
    }
}
