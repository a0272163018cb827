import QtQuick
import QtQuick.Templates as T

// What had the keyboard's focus when an overlay (a dialog, a panel, a menu) took it, and whether
// the keyboard had put it there: the overlay gives it back as it goes, with its ring then.
QtObject {
    property Item item: null
    property bool byKeyboard: false

    function keep(focused) {
        const control = focused as T.Control;
        item = focused;
        byKeyboard = control !== null && control.visualFocus;
    }
    // Whether what had the focus can take it again: still there, shown and enabled.
    function canGiveBack() {
        return item !== null && item.visible && item.enabled;
    }
    function giveBack() {
        const kept = item;
        item = null;
        if (kept)
            kept.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.OtherFocusReason);
    }
    function forget() {
        item = null;
    }
}
