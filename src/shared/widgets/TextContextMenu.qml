import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Cut, copy, paste and select all for a text field, labelled in the application's language.
Menu {
    id: menu

    required property Item target

    palette.window: Theme.surfaceContainer
    palette.windowText: Theme.onSurface
    palette.text: Theme.onSurface
    palette.buttonText: Theme.onSurface
    palette.light: Theme.surfaceContainer
    palette.midlight: Theme.surfaceContainerHigh
    palette.mid: Theme.outline
    palette.dark: Theme.onSurface
    palette.highlightedText: Theme.onSurface
    font: Theme.bodySmall

    MenuItem {
        objectName: "menuCut"
        text: TextMenuTexts.cut
        enabled: !menu.target.readOnly && menu.target.selectedText !== ""
                 && menu.target.echoMode === TextInput.Normal
        onTriggered: menu.target.cut()
    }

    MenuItem {
        objectName: "menuCopy"
        text: TextMenuTexts.copy
        enabled: menu.target.selectedText !== "" && menu.target.echoMode === TextInput.Normal
        onTriggered: menu.target.copy()
    }

    MenuItem {
        objectName: "menuPaste"
        text: TextMenuTexts.paste
        enabled: !menu.target.readOnly && menu.target.canPaste
        onTriggered: menu.target.paste()
    }

    MenuItem {
        objectName: "menuSelectAll"
        text: TextMenuTexts.selectAll
        enabled: menu.target.text !== "" && menu.target.selectedText !== menu.target.text
        onTriggered: menu.target.selectAll()
    }
}
