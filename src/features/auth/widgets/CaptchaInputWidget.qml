pragma ComponentBehavior: Bound

import QtQuick
import Miravo

// A row of code boxes over an input that shows nothing of itself. Every edit is reported with
// `edited`; the owner decides what a full code means.
Item {
    id: widget

    property int codeLength: 6
    property string code
    property bool inputEnabled: true

    signal edited(string text)

    function focusInput() {
        if (widget.visible && widget.inputEnabled)
            input.forceActiveFocus();
    }

    implicitWidth: 320
    implicitHeight: 40

    Component.onCompleted: widget.focusInput()

    Row {
        id: boxes

        readonly property real boxWidth: (widget.width - spacing * (widget.codeLength - 1)) / widget.codeLength

        anchors.fill: parent
        spacing: 10

        Repeater {
            model: widget.codeLength

            Rectangle {
                id: box

                required property int index

                objectName: "codeBox" + index
                width: boxes.boxWidth
                height: 40
                radius: 8
                color: "transparent"
                readonly property bool current: input.activeFocus && box.index === widget.code.length

                border.width: current ? 2 : 1
                border.color: current ? Theme.textFieldFocusedBorder : Theme.textFieldBorder
                opacity: widget.inputEnabled ? 1 : 0.5

                ThemeText {
                    anchors.centerIn: parent
                    text: widget.code.charAt(box.index)
                    font: Theme.titleLarge
                    color: Theme.onSurface
                }
            }
        }
    }

    TextInput {
        id: input

        objectName: "codeInput"
        anchors.fill: parent
        text: widget.code
        enabled: widget.inputEnabled
        color: "transparent"
        selectionColor: "transparent"
        selectedTextColor: "transparent"
        cursorDelegate: Item {}
        maximumLength: widget.codeLength
        inputMethodHints: Qt.ImhDigitsOnly
        EnterKey.type: Qt.EnterKeyDone
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        onTextEdited: widget.edited(text)
        onEnabledChanged: widget.focusInput()

        // A code copied from the message pastes in.
        TextContextMenu {}
    }

    TapHandler {
        objectName: "codeBoxes"
        onTapped: widget.focusInput()
    }
}
