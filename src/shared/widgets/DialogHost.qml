import QtQuick
import Miravo

// The shared dialogs of the window, newest on top; placed above the pages and below the toasts.
// Blurred dialogs blur `backdrop`: the page view, by default the item placed before the host.
Item {
    id: host

    property Item backdrop: null

    function topLayer() {
        for (let i = layers.count - 1; i >= 0; --i) {
            const layer = layers.itemAt(i);
            if (layer && layer.request.open && layer.visible)
                return layer;
        }
        return null;
    }

    Component.onCompleted: {
        if (backdrop || !parent)
            return;
        const siblings = parent.children;
        for (let i = 0; i < siblings.length && siblings[i] !== host; ++i) {
            if (siblings[i].visible)
                backdrop = siblings[i];
        }
    }

    // Tab stays inside the dialog on top: focus that goes to the page behind comes back to the
    // dialog's first control, or to its last one by Shift+Tab.
    function contains(outer, item) {
        for (let i = item; i; i = i.parent) {
            if (i === outer)
                return true;
        }
        return false;
    }
    function lastControl(layer, first) {
        let last = first;
        for (let i = first.nextItemInFocusChain(true); i && i !== first && host.contains(layer, i);
             i = i.nextItemInFocusChain(true))
            last = i;
        return last;
    }
    Connections {
        target: host.Window.window

        function onActiveFocusItemChanged() {
            const top = host.topLayer();
            const focused = host.Window.activeFocusItem;
            // Only the page view behind counts: a dialog's popups (a text field's menu) live
            // in the window's overlay.
            if (!top || !focused || !host.backdrop || !host.contains(host.backdrop, focused))
                return;
            // Tab out of the dialog comes round to its first control, Shift+Tab to its last, with
            // its ring; a page that took the focus by itself gives it to the dialog, with no ring.
            // The control's reason is known once the move is over.
            Later.call(host, () => {
                if (!focused.activeFocus || top !== host.topLayer())
                    return;
                const reason = focused.focusReason;
                const first = top.nextItemInFocusChain(true);
                if ((reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason) && first && host.contains(top, first)) {
                    const target = reason === Qt.BacktabFocusReason ? host.lastControl(top, first) : first;
                    target.forceActiveFocus(reason);
                } else {
                    top.forceActiveFocus();
                }
            });
        }
    }

    DialogHostState {
        id: hostState
    }

    Repeater {
        id: layers

        model: hostState

        delegate: DialogLayer {
            id: layer

            width: host.width
            height: host.height
            backdrop: host.backdrop
            // The focus goes back where it was before the dialog, when that is still on screen
            // (and inside the dialog now on top, if any); else to the dialog on top.
            onClosing: {
                const top = host.topLayer();
                const previous = layer.previousFocus;
                if (previous.canGiveBack() && !host.contains(layer, previous.item)
                        && (!top || host.contains(top, previous.item)))
                    previous.giveBack();
                else if (top)
                    top.forceActiveFocus();
            }
            onExited: hostState.release(request)
        }
    }
}
