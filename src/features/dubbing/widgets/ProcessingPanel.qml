import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The processing panel and the export progress panel: modal over the whole page, the app bar
// included, holding the keyboard (what is behind is disabled meanwhile). Back requests reach
// the page's rule through the window's keys.
FocusScope {
    id: root

    required property DubbingPageState pageState

    objectName: "processingPanel"
    anchors.fill: parent
    // Shown, it takes the keyboard; hidden, it gives it back to what had it before (the voice just
    // picked on the strip, 完成并试听), with the ring when the keyboard had put it there, else to the
    // page. Never left on 取消, hidden inside it.
    onVisibleChanged: {
        if (visible) {
            focusBefore.keep(Window.activeFocusItem);
            forceActiveFocus();
            return;
        }
        if (!activeFocus)
            return;
        focus = false;
        parent.forceActiveFocus();
        // The page enables what the panel covered in the same change, maybe only after this.
        if (focusBefore.item && !focusBefore.item.enabled)
            Later.call(root, root.giveFocusBack);
        else
            giveFocusBack();
    }
    function giveFocusBack() {
        // Unless something took the focus from the page meanwhile.
        if (focusBefore.canGiveBack() && !root.visible && parent.activeFocus && Window.activeFocusItem === parent)
            focusBefore.giveBack();
        else
            focusBefore.forget();
    }

    KeptFocus {
        id: focusBefore
    }
    // Tab and Backtab find no other control, so Qt would leave the focus, and its reason, as
    // the panel gave it: they move it to 取消 again as the keyboard does anywhere, so it shows its
    // ring. A focus that stays put keeps its old reason, hence the step through the panel.
    Keys.onPressed: event => {
        if (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab)
            return;
        event.accepted = true;
        if (panelCancel.visible) {
            panelCancel.focus = false;
            panelCancel.forceActiveFocus(event.key === Qt.Key_Tab ? Qt.TabFocusReason : Qt.BacktabFocusReason);
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#80000000"
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        anchors.centerIn: parent
        width: 180
        height: panelColumn.implicitHeight + 32
        radius: 8
        color: Theme.surface

        ColumnLayout {
            id: panelColumn

            anchors.fill: parent
            anchors.margins: 16
            spacing: 12

            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: parent.visible
            }

            ThemeText {
                objectName: "panelMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.pageState.exportShown ? root.pageState.exportText : root.pageState.processingMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.bodyMedium
                color: Theme.onSurface
            }

            ProgressBar {
                Layout.fillWidth: true
                readonly property int percent: root.pageState.exportShown ? root.pageState.exportPercent : root.pageState.processingProgress
                visible: root.pageState.processingShown || percent >= 1
                indeterminate: percent < 1
                from: 0
                to: 100
                value: percent
            }

            AppDivider {
                objectName: "panelDivider"
                visible: root.pageState.processingShown && !root.pageState.exportShown
                Layout.fillWidth: true
                space: 1
            }

            OutlinedButton {
                id: panelCancel

                objectName: "panelCancel"
                visible: root.pageState.processingShown && !root.pageState.exportShown
                focus: true
                Layout.alignment: Qt.AlignHCenter
                text: "取消"
                onClicked: root.pageState.cancelProcessing()
            }
        }
    }
}
