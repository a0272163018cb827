import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One action of a work card: a small icon over its label.
AbstractButton {
    id: action

    implicitWidth: 48
    implicitHeight: 44
    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    contentItem: Column {
        spacing: 2

        SvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20
            source: action.icon.source
            color: Theme.primary
        }
        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: action.text
            font: Theme.labelSmall
            color: Theme.onSurfaceVariant
        }
    }
    background: Rectangle {
        radius: 8
        color: action.hovered ? Theme.surfaceContainerHighest : "transparent"

        // In the background, whose parent is no control: it names its control.
        FocusRing { control: action }
    }
}
