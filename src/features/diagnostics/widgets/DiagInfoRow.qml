import QtQuick
import Miravo

// A label in a grey fixed-width column and its value beside it.
Row {
    id: row

    property string label
    property string value
    property color valueColor: Theme.onSurface

    spacing: 8

    ThemeText {
        width: 96
        text: row.label
        color: Theme.onSurfaceVariant
        font: Theme.bodyMedium
    }

    Text {
        textFormat: Text.PlainText
        width: row.width - 104
        text: row.value
        color: row.valueColor
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        font.weight: Font.Medium
        wrapMode: Text.WrapAnywhere
    }
}
