import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The progress of one audio download: a spinner, the bytes received and a cancel button. Back
// requests and "取消" stop the transfer; the dialog closes exactly itself.
FocusScope {
    id: dialog

    focus: true

    required property DialogRequest request
    property string url: ""
    property string savePath: ""

    ExportDialogState {
        id: exportState
        url: dialog.url
        savePath: dialog.savePath
        onCloseRequested: result => {
            if (!dialog.request.open)
                return;
            if (result === undefined || result === null)
                dialog.request.dismiss();
            else
                dialog.request.close(result);
        }
    }

    Component.onCompleted: exportState.start()

    // A back request closes the dialog through the host: the transfer stops with it.
    Connections {
        target: dialog.request
        function onFinished() { exportState.cancel() }
    }

    Rectangle {
        objectName: "exportBox"
        anchors.centerIn: parent
        width: 120
        height: 150
        radius: 8
        // The colour of the other dialog cards: the page's own background vanishes in the dark.
        color: Theme.surfaceContainer

        Column {
            anchors.centerIn: parent
            spacing: 12

            CircularSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 20
                strokeWidth: 2.5
            }

            ThemeText {
                objectName: "exportProgress"
                anchors.horizontalCenter: parent.horizontalCenter
                text: exportState.progressText
                textFormat: Text.PlainText
                font: Theme.bodySmall
                color: Theme.onSurface
            }

            AbstractButton {
                id: cancel

                objectName: "exportCancel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "取消"
                font: Theme.bodyMedium
                padding: 4
                hoverEnabled: true
                onClicked: exportState.cancel()

                contentItem: ThemeText {
                    text: cancel.text
                    font: cancel.font
                    color: Theme.primary
                    opacity: cancel.hovered ? 0.8 : 1
                    horizontalAlignment: Text.AlignHCenter
                }

                FocusRing {}
            }
        }
    }
}
