import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The outlined text field of the theme, with the text menu on the right button.
TextField {
    id: field

    implicitHeight: Math.max(48, contentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    topPadding: 12
    bottomPadding: 12
    font: Theme.bodyMedium
    color: Theme.onSurface
    placeholderTextColor: Theme.textFieldHint
    selectionColor: Theme.selectionColor
    selectedTextColor: color
    selectByMouse: true
    // The menu takes focus; the selection must survive that for cut and copy.
    persistentSelection: true

    cursorDelegate: Rectangle {
        width: 2
        color: Theme.cursorColor
        visible: field.cursorVisible
    }

    background: Rectangle {
        radius: 12
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.textFieldFocusedBorder : Theme.textFieldBorder
    }

    TextContextMenu {}
}
