import QtQuick
import QtQuick.Controls.Basic
import Miravo

// "所选配音包权益": a fixed label column and, beside it, one column per package that scrolls
// sideways (the wheel scrolls it too). The selected package's column is bold and moves to the
// middle of the visible part.
Column {
    id: table

    // Computes the centring offset (through the instance: a static invokable called on a type
    // name that is not a singleton fails at run time).
    property PurchaseDubbingPackagePageState purchaseState: null
    property var packages: []
    property int selected: -1
    property color accent: "#D81E07"
    property bool giftApplies: false

    readonly property int columnWidth: 92
    readonly property var labels: giftApplies ? ["功能权限", "单条字数", "Tallibox", "有效期"]
                                              : ["功能权限", "单条字数", "有效期"]
    readonly property alias row: benefitsRow

    signal columnClicked(int index)

    spacing: 8

    function cellsOf(p) {
        return giftApplies ? [p.benefitName, p.charsPerUseText, p.giftText, p.validity]
                           : [p.benefitName, p.charsPerUseText, p.validity];
    }

    function centreSelected() {
        if (selected < 0 || benefitsRow.width <= 0 || !purchaseState)
            return;
        centring.to = purchaseState.centredOffset(selected, benefitsRow.width, benefitsRow.contentWidth);
        centring.restart();
    }

    function showColumn(column) {
        centring.stop();
        rowScroller.ensureVisibleAcross(column, 0);
    }

    KeyScroller {
        id: rowScroller

        flickable: benefitsRow
    }

    onSelectedChanged: Later.call(table, centreSelected)
    onPackagesChanged: Later.call(table, centreSelected)

    Row {
        spacing: 6

        Image {
            width: 26
            height: 26
            sourceSize: Qt.size(52, 52)
            source: "qrc:/assets/svgs/ic_dubbing_package_benefit.svg"
        }
        ThemeText {
            anchors.verticalCenter: parent.verticalCenter
            text: "所选配音包权益"
            font: Theme.titleSmall
            color: Theme.onSurface
        }
    }

    Row {
        width: table.width

        Column {
            width: table.columnWidth

            Repeater {
                model: table.labels

                Rectangle {
                    required property string modelData
                    required property int index

                    width: table.columnWidth
                    height: 40
                    color: index % 2 === 0 ? Theme.surfaceContainer : "transparent"

                    ThemeText {
                        anchors.centerIn: parent
                        width: parent.width - 8
                        horizontalAlignment: Text.AlignHCenter
                        text: parent.modelData
                        elide: Text.ElideRight
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }

        Flickable {
            id: benefitsRow

            objectName: "benefitsRow"
            width: table.width - table.columnWidth
            height: table.labels.length * 40
            // As far as the row scrolls, its left edge falls between two columns, so no column is
            // cut there showing a sliver of its text; the slack stays blank after the last one.
            contentWidth: columns.width > width ? columns.width + width % table.columnWidth : columns.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            onWidthChanged: Later.call(table, table.centreSelected)

            NumberAnimation {
                id: centring

                target: benefitsRow
                property: "contentX"
                duration: 260
                easing.type: Easing.OutCubic
            }

            // The wheel, vertical or horizontal, scrolls the row while the pointer is over it.
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: event => {
                    const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y;
                    const max = Math.max(0, benefitsRow.contentWidth - benefitsRow.width);
                    centring.stop();
                    benefitsRow.contentX = Math.max(0, Math.min(max, benefitsRow.contentX - delta));
                }
            }

            Row {
                id: columns

                Repeater {
                    model: table.packages

                    AbstractButton {
                        id: column

                        required property var modelData
                        required property int index
                        readonly property bool isSelected: index === table.selected

                        objectName: "benefitColumn"
                        width: table.columnWidth
                        height: benefitsRow.height
                        hoverEnabled: true
                        onClicked: table.columnClicked(index)
                        // The row scrolls a column the keyboard moved to into view, whole.
                        onVisualFocusChanged: if (visualFocus) table.showColumn(this)

                        // On its edge: the row clips what lies outside, and the next column
                        // would cover it.
                        FocusRing {
                            margin: 0
                        }

                        contentItem: Column {
                            Repeater {
                                model: table.cellsOf(column.modelData)

                                Rectangle {
                                    required property string modelData
                                    required property int index

                                    width: table.columnWidth
                                    height: 40
                                    color: index % 2 === 0 ? Theme.surfaceContainer : "transparent"

                                    Text {
                                        textFormat: Text.PlainText
                                        anchors.centerIn: parent
                                        width: parent.width - 8
                                        horizontalAlignment: Text.AlignHCenter
                                        text: parent.modelData
                                        elide: Text.ElideRight
                                        font.family: Theme.bodySmall.family
                                        font.pixelSize: Theme.bodySmall.pixelSize
                                        font.bold: column.isSelected
                                        font.underline: column.isSelected && parent.index === 0
                                        color: column.isSelected && parent.index === 0 ? table.accent : Theme.onSurface
                                    }
                                }
                            }
                        }
                        background: Rectangle {
                            color: column.hovered ? Theme.surfaceContainerLow : "transparent"
                            opacity: 0.5
                        }
                    }
                }
            }
        }
    }
}
