import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The offer of a newer version: its notes, a progress bar while the installer downloads, and
// "以后再说" next to the main button unless the update is mandatory.
Item {
    id: dialog

    required property DialogRequest request
    property var info: ({})

    UpdateDialogState {
        id: updateState

        request: dialog.request
        info: dialog.info
    }

    Rectangle {
        id: card

        anchors.centerIn: parent
        width: Theme.columnWidth(dialog.width, 40, 420)
        height: Math.min(column.implicitHeight + 40, dialog.height - 48)
        radius: 10
        color: Theme.surfaceContainer
        clip: true

        ColumnLayout {
            id: column

            x: 20
            y: 20
            width: card.width - 40
            spacing: 20

            ThemeText {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: updateState.title
                font: Theme.titleLarge
                color: Theme.onSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            ThemeText {
                Layout.fillWidth: true
                visible: updateState.description !== ""
                text: updateState.description
                font: Theme.bodyMedium
                color: Theme.onSurface
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: updateState.phase === UpdateDialogState.Downloading
                spacing: 6

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 6
                    radius: 4
                    color: Theme.surfaceContainerHighest

                    Rectangle {
                        width: parent.width * updateState.progress
                        height: parent.height
                        radius: 4
                        color: Theme.primary
                    }
                }

                ThemeText {
                    objectName: "updateProgress"
                    Layout.fillWidth: true
                    text: updateState.progressText
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                    horizontalAlignment: Text.AlignRight
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                OutlinedButton {
                    objectName: "updateLater"
                    visible: updateState.laterVisible
                    enabled: updateState.laterEnabled
                    text: "以后再说"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: updateState.pressLater()
                }

                PrimaryButton {
                    objectName: "updateMain"
                    enabled: updateState.mainEnabled
                    text: updateState.mainText
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: updateState.pressMain()
                }
            }
        }
    }
}
