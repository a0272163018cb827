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

    DialogHostState {
        id: hostState
    }

    Repeater {
        id: layers

        model: hostState

        delegate: DialogLayer {
            width: host.width
            height: host.height
            backdrop: host.backdrop
            onClosing: {
                const top = host.topLayer();
                if (top)
                    top.forceActiveFocus();
            }
            onExited: hostState.release(request)
        }
    }
}
