import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A tool tip whose text is plain: the style's own label guesses at rich text.
ToolTip {
    id: control

    contentItem: ThemeText {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: control.palette.toolTipText
    }
}
