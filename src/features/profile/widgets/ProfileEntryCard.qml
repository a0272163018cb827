import QtQuick
import QtQuick.Controls.Basic
import Miravo

// A card of entries: its title, then rows of equal cells, each an icon above a label.
Rectangle {
    id: card

    property string title
    // [{ key, label, icon, size, tinted }], laid out `columns` to a row; null leaves a cell empty.
    property var entries: []
    property int columns: 4
    // key → a small line under the label (the cache size under 清除缓存).
    property var captions: ({})

    signal activated(string key)

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: Theme.surfaceContainer

    Column {
        id: column

        x: 12
        y: 12
        width: card.width - 24
        spacing: 12

        ThemeText {
            text: card.title
            font: Theme.titleSmall
            color: Theme.onSurface
        }

        Grid {
            width: parent.width
            columns: card.columns
            rowSpacing: 8

            Repeater {
                model: card.entries

                delegate: Item {
                    id: cell

                    required property var modelData

                    width: column.width / card.columns
                    height: 76

                    AbstractButton {
                        id: entryButton

                        visible: cell.modelData !== null
                        objectName: cell.modelData ? "entry_" + cell.modelData.key : ""
                        anchors.fill: parent
                        hoverEnabled: true
                        text: cell.modelData ? cell.modelData.label : ""
                        onClicked: card.activated(cell.modelData.key)

                        FocusRing {
                            radius: 10
                        }

                        background: Rectangle {
                            radius: 8
                            color: Theme.onSurface
                            opacity: entryButton.pressed ? 0.1 : entryButton.hovered ? 0.05 : 0
                        }

                        contentItem: Column {
                            spacing: 6
                            topPadding: 6

                            Item {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 30
                                height: 30

                                SvgIcon {
                                    visible: cell.modelData !== null && cell.modelData.tinted
                                    anchors.centerIn: parent
                                    width: cell.modelData ? cell.modelData.size : 0
                                    height: width
                                    source: visible ? cell.modelData.icon : ""
                                    color: Theme.onSurface
                                }

                                Image {
                                    visible: cell.modelData !== null && !cell.modelData.tinted
                                    anchors.centerIn: parent
                                    width: cell.modelData ? cell.modelData.size : 0
                                    height: width
                                    sourceSize.width: width * 2
                                    sourceSize.height: height * 2
                                    source: visible ? cell.modelData.icon : ""
                                }
                            }

                            ThemeText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: entryButton.text
                                font: Theme.bodySmall
                                color: Theme.onSurface
                            }

                            ThemeText {
                                objectName: cell.modelData ? "caption_" + cell.modelData.key : ""
                                readonly property var caption: cell.modelData ? card.captions[cell.modelData.key] : undefined
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: caption !== undefined && caption !== ""
                                text: visible ? caption : ""
                                font: Theme.labelSmall
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
    }
}
