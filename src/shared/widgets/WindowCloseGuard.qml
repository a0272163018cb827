import QtQuick

// Closing the window while a page has work to keep asks first. `guard` answers
// `interceptWindowClose()` with true when it asks (the close waits) and emits
// `windowCloseRequested` once the user still wants to leave; the window closes then.
Item {
    id: closeGuard

    required property QtObject guard

    Connections {
        target: closeGuard.Window.window

        function onClosing(close) {
            if (closeGuard.guard.interceptWindowClose())
                close.accepted = false;
        }
    }

    Connections {
        target: closeGuard.guard

        function onWindowCloseRequested() {
            const window = closeGuard.Window.window;
            if (window)
                window.close();
        }
    }
}
