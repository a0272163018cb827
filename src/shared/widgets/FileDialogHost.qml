import QtQuick
import Miravo

// Shows the file dialogs the app asks for, one at a time. Replacing a file is confirmed by the
// caller, so the dialog itself does not ask. The dialog is a file of its own, loaded at the first
// request: Qt's dialog modules then load with it, not with the window.
Item {
    id: host

    // A fresh dialog for every request.
    function show(request) {
        loader.source = "";
        if (request) {
            // The view opens its dialog as it is made; then the fallback dialog is made usable.
            loader.setSource(Qt.resolvedUrl("FileDialogView.qml"), { request: request });
            // Qt's dialog modules missing, or neither the platform's dialog nor Qt's own could be
            // shown: the request fails instead of waiting for an answer that never comes.
            if (!loader.item || !loader.item.visible)
                request.fail("无法打开文件对话框");
            else
                hostState.fitFallbackDialog(host);
        }
    }

    FileDialogHostState {
        id: hostState
        onRequestChanged: host.show(hostState.request)
    }

    Loader {
        id: loader
    }

    Component.onCompleted: show(hostState.request)
}
