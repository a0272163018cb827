import QtQuick

// Closing the window while a page has work to keep asks first: `guard` answers
// `interceptWindowClose()` with true when the close must wait. A close the user still wants goes
// through later from C++ (WindowCloser), even when the page has gone by then.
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
}
