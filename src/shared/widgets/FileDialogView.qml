import QtQuick
import QtQuick.Dialogs
import Miravo

// Qt Quick's file dialog showing one request of FileDialogHost; open at once. The request may go
// before the dialog does.
FileDialog {
    required property FileDialogRequest request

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
    }
}
