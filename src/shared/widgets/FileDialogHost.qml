import QtQuick
import QtQuick.Dialogs
import Miravo

// Shows the file dialogs the app asks for, one at a time. Replacing a file is confirmed by the
// caller, so the dialog itself does not ask.
Item {
    id: host

    FileDialogHostState {
        id: hostState
        // A fresh dialog for every request.
        onRequestChanged: {
            loader.shown = null;
            loader.shown = hostState.request;
        }
    }

    Loader {
        id: loader

        property FileDialogRequest shown: null

        active: shown !== null
        Component.onCompleted: shown = hostState.request
        sourceComponent: FileDialog {
            readonly property FileDialogRequest request: loader.shown

            title: request ? request.title : ""
            fileMode: !request ? FileDialog.OpenFile
                               : request.saving ? FileDialog.SaveFile
                                                : (request.multiple ? FileDialog.OpenFiles : FileDialog.OpenFile)
            nameFilters: request ? request.nameFilters : []
            currentFolder: request ? request.startFolder : ""
            defaultSuffix: request ? request.defaultSuffix : ""
            options: FileDialog.DontConfirmOverwrite
            // The built-in dialog says "Open" even when saving, and in English.
            acceptLabel: request && request.saving ? "保存" : "打开"
            rejectLabel: "取消"
            onAccepted: if (request) request.accept(selectedFiles)
            onRejected: if (request) request.reject()
            Component.onCompleted: {
                // Only a save dialog suggests a name; an empty one would be refused.
                if (request && request.saving && request.suggestedFile.toString() !== "")
                    selectedFile = request.suggestedFile;
                open();
                hostState.fitFallbackDialog(host);
            }
        }
    }
}
