import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The multi-line text field: the theme's body text at its line height, a `hint` that wraps with
// the field while it is empty (the control's own placeholder is one line, cut short), Tab and
// Shift+Tab that move on to the next or previous control instead of typing a tab, and the text
// menu on the right button.
TextArea {
    id: area

    property string hint
    // The hint's height while it shows, for a field that grows to show all of it.
    readonly property real hintHeight: hintText.visible ? hintText.implicitHeight : 0

    wrapMode: TextEdit.Wrap
    font: Theme.bodyLarge
    color: Theme.onSurface
    selectByMouse: true
    // The menu takes the focus; the selection must survive that for cut and copy.
    persistentSelection: true

    Keys.onTabPressed: event => {
        const next = area.nextItemInFocusChain(true);
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason);
        event.accepted = true;
    }
    Keys.onBacktabPressed: event => {
        const previous = area.nextItemInFocusChain(false);
        if (previous)
            previous.forceActiveFocus(Qt.BacktabFocusReason);
        event.accepted = true;
    }

    DocumentLineHeight {
        document: area.textDocument
        lineHeight: Theme.lineHeightOf(area.font.pixelSize)
    }

    TextContextMenu {}

    ThemeText {
        id: hintText

        x: area.leftPadding
        y: area.topPadding
        width: area.width - area.leftPadding - area.rightPadding
        visible: area.hint !== "" && area.length === 0 && area.preeditText === ""
        text: area.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: area.font
        color: Theme.textFieldHint
    }
}
