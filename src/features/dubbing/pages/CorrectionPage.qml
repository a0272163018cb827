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

    Keys.onEscapePressed: event => {
        if (correction.menuOpen) {
            correction.closeMenu();
            event.accepted = true;
        } else {
            event.accepted = false;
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
            x: 16
            y: 16
            width: flick.width - 32
            readOnly: true
            selectByMouse: false
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            text: correction.html
            font: Theme.bodyLarge
            color: Theme.onSurface

            TapHandler {
                onTapped: eventPoint => {
                    const p = eventPoint.position;
                    correction.closeMenu();
                    const at = textView.positionAt(p.x, p.y);
                    for (const candidate of [at, at - 1]) {
                        const run = correction.runAt(candidate);
                        if (run < 0)
                            continue;
                        const a = textView.positionToRectangle(correction.runStart(run));
                        const b = textView.positionToRectangle(correction.runEnd(run));
                        const right = b.y === a.y ? b.x : textView.width;
                        if (p.x < a.x || p.x > right || p.y < a.y || p.y > a.y + a.height)
                            continue;
                        const topLeft = textView.mapToItem(page, a.x, a.y);
                        correction.openMenu(run, Qt.rect(topLeft.x, topLeft.y, right - a.x, a.height), page.width);
                        return;
                    }
                }
            }
        }
    }

    // A click anywhere outside the menu closes it.
    MouseArea {
        anchors.fill: parent
        visible: correction.menuOpen
        onPressed: mouse => {
            correction.closeMenu();
            mouse.accepted = false;
        }
    }

    Item {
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
                    model: correction.menuReadings

                    delegate: Row {
                        id: cell

                        required property string modelData
                        required property int index

                        Rectangle {
                            visible: cell.index > 0
                            width: 1
                            height: 42
                            color: Theme.surface
                            opacity: 0.4
                        }

                        AbstractButton {
                            width: correction.menuCellWidth
                            height: 42
                            onClicked: correction.pick(cell.index)
                            contentItem: Text {
                                text: cell.modelData
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font: Theme.bodyMedium
                                color: Theme.surface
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

        PrimaryButton {
            objectName: "finishButton"
            anchors.fill: parent
            anchors.margins: 10
            text: "完成"
            onClicked: correction.finish()
        }
    }
}
