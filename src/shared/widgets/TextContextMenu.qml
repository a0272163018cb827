import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Cut, copy, paste and select all, labelled in the application's language, on the right button
// of the text it is put in (a TextField, TextArea, TextInput or TextEdit). Every text the user
// edits holds one.
Item {
    id: root

    // The text; the item this is put in unless set.
    property Item target: parent
    readonly property alias menu: menu
    // A password field lets nothing out of it.
    readonly property bool masked: target instanceof TextInput && target.echoMode !== TextInput.Normal

    anchors.fill: parent

    // Over the text, right button only: the text keeps the left button's presses and drags.
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: menu.popup()
    }

    Menu {
        id: menu

        objectName: "textMenu"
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
            enabled: !root.target.readOnly && root.target.selectedText !== "" && !root.masked
            onTriggered: root.target.cut()
        }

        MenuItem {
            objectName: "menuCopy"
            text: TextMenuTexts.copy
            enabled: root.target.selectedText !== "" && !root.masked
            onTriggered: root.target.copy()
        }

        MenuItem {
            objectName: "menuPaste"
            text: TextMenuTexts.paste
            enabled: !root.target.readOnly && root.target.canPaste
            onTriggered: root.target.paste()
        }

        MenuItem {
            objectName: "menuSelectAll"
            text: TextMenuTexts.selectAll
            enabled: root.target.text !== "" && root.target.selectedText !== root.target.text
            onTriggered: root.target.selectAll()
        }
    }
}
