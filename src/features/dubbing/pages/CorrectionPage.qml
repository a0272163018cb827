import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The text laid out once; a click on a polyphone chip opens the menu of its readings.
Page {
    id: page

    property var args: ({})

    background: Rectangle {
        color: Theme.background
    }

    CorrectionPageState {
        id: correction

        args: page.args
    }

    header: AppBar {
        title: "改多音字"
    }

    // Where the focus goes once the menu closes: to its chip, with the ring, when the keyboard
    // opened it; after a click, back where it was (a click leaves the keyboard where it was).
    KeptFocus {
        id: focusAfterMenu
    }

    // The menu is placed in its own parent's coordinates: the page's content, under the app bar.
    // The focus goes into it however it opened, so the arrows and Return work there; the first
    // reading shows its ring only when the keyboard opened it.
    function openMenuFor(chip, byKeyboard) {
        const topLeft = chip.mapToItem(readingMenu.parent, 0, 0);
        if (byKeyboard) {
            focusAfterMenu.item = chip;
            focusAfterMenu.byKeyboard = true;
        } else {
            focusAfterMenu.keep(page.Window.activeFocusItem);
        }
        correction.openMenu(chip.modelData, Qt.rect(topLeft.x, topLeft.y, chip.width, chip.height),
                            readingMenu.parent.width);
        if (readingRepeater.count > 0)
            readingRepeater.itemAt(0).cell.forceActiveFocus(byKeyboard ? Qt.TabFocusReason : Qt.MouseFocusReason);
    }

    Connections {
        target: correction

        function onMenuChanged() {
            if (correction.menuOpen)
                return;
            if (focusAfterMenu.canGiveBack())
                focusAfterMenu.giveBack();
            else
                focusAfterMenu.forget();
        }
    }

    Flickable {
        id: flick

        anchors.fill: parent
        anchors.bottomMargin: finishBar.height
        contentHeight: textView.implicitHeight + 32
        clip: true
        onMovementStarted: correction.closeMenu()

        TextEdit {
            id: textView

            objectName: "correctionText"
            // A readable measure, centred on a wide window.
            width: Theme.columnWidth(flick.width, 32, Theme.textMeasure)
            x: (flick.width - width) / 2
            y: 16
            readOnly: true
            selectByMouse: false
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            text: correction.html
            font: Theme.bodyLarge
            color: Theme.onSurface

            DocumentLineHeight {
                document: textView.textDocument
                lineHeight: Theme.lineHeightOf(textView.font.pixelSize)
            }
        }

        // One button over each chip, so a click and the keyboard (Tab, then Enter or Space) open
        // its menu alike. It follows the text's layout. The buttons lie beside the text, not in
        // it: a text field takes Esc for itself, which then no longer reaches the window.
        Item {
            x: textView.x
            y: textView.y
            width: textView.width
            height: textView.height

            Repeater {
                model: correction.chipRuns

                delegate: AbstractButton {
                    id: chip

                    required property int modelData
                    // Read again whenever the text or its layout changes; nothing before the
                    // text is in the field.
                    readonly property rect startRect: chip.placeOf(correction.runStart(chip.modelData), textView.length,
                                                                   textView.width, textView.contentHeight)
                    readonly property rect endRect: chip.placeOf(correction.runEnd(chip.modelData), textView.length,
                                                                 textView.width, textView.contentHeight)

                    function placeOf(position, length) {
                        return position <= length ? textView.positionToRectangle(position) : Qt.rect(0, 0, 0, 0);
                    }

                    objectName: "readingChip"
                    x: startRect.x
                    y: startRect.y
                    width: Math.max(1, (endRect.y === startRect.y ? endRect.x : textView.width) - startRect.x)
                    height: startRect.height
                    focusPolicy: Qt.TabFocus
                    onClicked: page.openMenuFor(chip, chip.activeFocus)
                    onActiveFocusChanged: {
                        if (activeFocus)
                            textScroller.ensureVisible(chip, 8, 0);
                    }

                    FocusRing {
                        margin: 1
                        radius: 3
                    }
                }
            }
        }
    }

    KeyScroller {
        id: textScroller

        flickable: flick
    }

    // A click anywhere outside the menu closes it.
    MouseArea {
        objectName: "outsideMenu"
        anchors.fill: parent
        visible: correction.menuOpen
        onPressed: mouse => {
            correction.closeMenu();
            mouse.accepted = false;
        }
    }

    Item {
        id: readingMenu

        objectName: "readingMenu"
        visible: correction.menuOpen
        x: correction.menuRect.x
        y: correction.menuRect.y
        width: correction.menuRect.width
        height: correction.menuRect.height
        z: 10

        Canvas {
            id: pointer

            y: correction.menuPointsUp ? 0 : 42
            width: parent.width
            height: 8
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.fillStyle = Theme.onSurface;
                const t = correction.menuTipX;
                ctx.beginPath();
                if (correction.menuPointsUp) {
                    ctx.moveTo(t - 6, 8);
                    ctx.lineTo(t, 0);
                    ctx.lineTo(t + 6, 8);
                } else {
                    ctx.moveTo(t - 6, 0);
                    ctx.lineTo(t, 8);
                    ctx.lineTo(t + 6, 0);
                }
                ctx.closePath();
                ctx.fill();
            }

            Connections {
                target: correction

                function onMenuChanged() {
                    pointer.requestPaint();
                }
            }
        }

        Rectangle {
            y: correction.menuPointsUp ? 8 : 0
            width: parent.width
            height: 42
            radius: 4
            color: Theme.onSurface

            Row {
                anchors.fill: parent

                Repeater {
                    id: readingRepeater

                    model: correction.menuReadings

                    delegate: Row {
                        id: cellRow

                        required property string modelData
                        required property int index
                        readonly property alias cell: cell

                        Rectangle {
                            visible: cellRow.index > 0
                            width: 1
                            height: 42
                            color: Theme.surface
                            opacity: 0.4
                        }

                        AbstractButton {
                            id: cell

                            objectName: "readingCell"
                            width: correction.menuCellWidth
                            height: 42
                            focusPolicy: Qt.TabFocus
                            onClicked: correction.pick(cellRow.index)
                            // The arrows walk the readings as in any menu, Left and Up back, Right
                            // and Down on (Tab too); they stop at the ends. Alt+Left stays a back key.
                            Keys.onPressed: event => {
                                const forward = event.key === Qt.Key_Right || event.key === Qt.Key_Down;
                                const back = event.key === Qt.Key_Left || event.key === Qt.Key_Up;
                                if ((!forward && !back) || (event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                                    return;
                                event.accepted = true;
                                const next = readingRepeater.itemAt(cellRow.index + (forward ? 1 : -1));
                                if (next)
                                    next.cell.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                            }
                            contentItem: ThemeText {
                                text: cellRow.modelData
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font: Theme.bodyMedium
                                color: Theme.surface
                            }

                            FocusRing {
                                margin: -2
                                border.color: Theme.surface
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: finishBar

        anchors.bottom: parent.bottom
        width: parent.width
        height: 64
        color: Theme.surface

        // As wide as the text above it on a wide window.
        PrimaryButton {
            objectName: "finishButton"
            anchors.centerIn: parent
            width: Theme.columnWidth(parent.width, 20, Theme.textMeasure)
            height: parent.height - 20
            text: "完成"
            onClicked: correction.finish()
        }
    }
}
