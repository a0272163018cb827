import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Cut, copy, paste and select all, labelled in the application's language, on the right button
// of the text it is put in (a TextField, TextArea, TextInput or TextEdit), and on the Menu key or
// Shift+F10 in it, at the cursor. Every text the user edits holds one.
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

    ContextKey {
        target: root.target
        onActivated: {
            const cursor = root.target.cursorRectangle;
            const at = root.mapFromItem(root.target, cursor.x, cursor.y + cursor.height);
            menu.popup(at.x, at.y);
        }
    }

    Menu {
        id: menu

        objectName: "textMenu"
        palette.window: Theme.surfaceContainer
        palette.active.windowText: Theme.onSurface
        palette.inactive.windowText: Theme.onSurface
        palette.text: Theme.onSurface
        palette.buttonText: Theme.onSurface
        // The entry the pointer or the arrow keys are on stands out as a hovered outlined button
        // does; one that cannot act now (复制 with nothing selected) is dimmed.
        palette.light: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
        palette.midlight: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
        palette.mid: Theme.outline
        palette.dark: Theme.onSurface
        palette.highlightedText: Theme.onSurface
        palette.disabled.windowText: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.38)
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
