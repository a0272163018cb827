import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The speaker categories as a grid of pill chips, five a row, all visible at once.
Item {
    id: root

    property var categories: []
    property int rows: 0
    property string selectedId

    signal categoryTapped(string id)

    implicitHeight: panel.height

    Rectangle {
        id: panel

        width: parent.width
        height: grid.height + 24
        color: Theme.surfaceContainer
        radius: 10

        // Only the bottom corners are rounded.
        Rectangle {
            width: parent.width
            height: parent.radius
            color: parent.color
        }

        Grid {
            id: grid

            x: 12
            y: 12
            width: parent.width - 24
            height: root.rows > 0 ? root.rows * 32 + (root.rows - 1) * 12 : 0
            columns: 5
            rowSpacing: 12
            columnSpacing: 8

            Repeater {
                model: root.categories

                delegate: AbstractButton {
                    id: chip

                    required property var modelData
                    readonly property bool selected: modelData.id === root.selectedId

                    objectName: "speakerCategoryChip"
                    width: (grid.width - 4 * 8) / 5
                    height: 32
                    leftPadding: 6
                    rightPadding: 6
                    onClicked: root.categoryTapped(chip.modelData.id)

                    background: Rectangle {
                        radius: 16
                        color: chip.selected ? Theme.primary : Theme.surfaceContainerHigh
                    }

                    contentItem: ThemeText {
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        text: chip.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: Theme.bodySmall
                        color: chip.selected ? Theme.onPrimary : Theme.onSurface
                    }

                    HoverHandler { cursorShape: Qt.PointingHandCursor }

                    FocusRing {
                        radius: 19
                    }
                }
            }
        }
    }
}
