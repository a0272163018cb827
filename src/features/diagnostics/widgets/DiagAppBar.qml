import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The app bar of a diagnostic page with its two actions at the right: the quick test and
// clearing the log.
AppBar {
    id: bar

    signal quickTestClicked()
    signal clearClicked()

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Repeater {
            model: [{ glyph: "▶", tip: "快速测试" }, { glyph: "⌫", tip: "清空日志" }]

            delegate: AbstractButton {
                id: action

                FocusRing {}

                required property var modelData
                required property int index

                objectName: index === 0 ? "quickTest" : "clearLog"
                width: 40
                height: 40
                hoverEnabled: true
                onClicked: index === 0 ? bar.quickTestClicked() : bar.clearClicked()

                background: Rectangle {
                    radius: 20
                    color: "white"
                    opacity: action.pressed ? 0.2 : action.hovered ? 0.1 : 0
                }

                contentItem: Text {
                    textFormat: Text.PlainText
                    text: action.modelData.glyph
                    color: Theme.appBarForeground
                    font.pixelSize: 18
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }

                AppToolTip {
                    visible: action.hovered
                    text: action.modelData.tip
                }
            }
        }
    }
}
