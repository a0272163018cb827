import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A button of the blurred dialogs: the confirming one in the primary colour, the declining one
// in the secondary colour with its own text colour.
Button {
    id: control

    property bool confirming: true

    implicitHeight: 40
    leftPadding: 20
    rightPadding: 20
    topPadding: 8
    bottomPadding: 8
    font: Theme.titleSmall
    hoverEnabled: true
    // A click must leave the focus where it is (the input dialog's field keeps taking keys).
    focusPolicy: Qt.TabFocus

    contentItem: ThemeText {
        text: control.text
        font: control.font
        color: control.confirming ? Theme.onPrimary : Theme.onSecondary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 12
        color: control.confirming ? Theme.primary : Theme.secondary
        opacity: control.hovered ? 0.9 : 1
    }

    FocusRing {
        radius: 14
    }
}
