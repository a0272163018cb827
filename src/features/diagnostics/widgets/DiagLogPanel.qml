import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The dark terminal-like log of a diagnostic page: newest line on top, each in its own colour.
// The list builds only the visible rows; the model holds at most 100.
Rectangle {
    id: panel

    property var model: null

    implicitHeight: 180
    color: "#1E1E1E"

    Row {
        id: header

        x: 12
        y: 6
        spacing: 6

        Text {
            textFormat: Text.PlainText
            text: ">_"
            color: "#4EC9B0"
            font.family: "monospace"
            font.pixelSize: 12
            font.bold: true
        }

        Text {
            textFormat: Text.PlainText
            text: "实时日志"
            color: "#D4D4D4"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }

    Text {
        textFormat: Text.PlainText
        objectName: "logCount"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 6
        text: (panel.model ? panel.model.count : 0) + " 条"
        color: "#9E9E9E"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 12
    }

    ListView {
        id: lines

        objectName: "logLines"
        anchors.fill: parent
        anchors.topMargin: 28
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 6
        clip: true
        model: panel.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        delegate: Text {
            required property string line
            required property color lineColor

            width: ListView.view.width
            text: line
            color: lineColor
            font.family: "monospace"
            font.pixelSize: 11
            lineHeight: 1.4
            wrapMode: Text.WrapAnywhere
            textFormat: Text.PlainText
        }
    }
}
