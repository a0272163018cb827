import QtQuick
import QtQuick.Shapes
import Miravo

// The modal upload progress: a ring with the percent, the title (two lines at most) and the
// status. It refuses back requests and is closed by the page that opened it.
Item {
    id: dialog

    required property DialogRequest request
    property TransferProgressValues progress: null

    readonly property int percent: progress ? progress.percent : 0

    Rectangle {
        anchors.centerIn: parent
        width: Theme.columnWidth(parent.width, 80, 280)
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surfaceContainer

        Column {
            id: column

            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 0

            Item {
                id: ring

                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80

                Shape {
                    anchors.fill: parent
                    layer.enabled: true
                    layer.samples: 4

                    ShapePath {
                        strokeColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                        strokeWidth: 6
                        fillColor: "transparent"
                        PathAngleArc { centerX: 40; centerY: 40; radiusX: 37; radiusY: 37; startAngle: 0; sweepAngle: 360 }
                    }
                    ShapePath {
                        strokeColor: dialog.percent >= 1 ? Theme.primary : "transparent"
                        strokeWidth: 6
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: 40; centerY: 40; radiusX: 37; radiusY: 37
                            startAngle: -90
                            sweepAngle: 360 * Math.min(100, dialog.percent) / 100
                        }
                    }
                }

                CircularSpinner {
                    anchors.fill: parent
                    size: 80
                    strokeWidth: 6
                    visible: dialog.percent < 1
                }

                ThemeText {
                    objectName: "transferPercent"
                    anchors.centerIn: parent
                    text: dialog.percent >= 1 ? dialog.percent + "%" : ""
                    font: Theme.titleLarge
                    color: Theme.onSurface
                }
            }

            Item { width: 1; height: 24 }

            ThemeText {
                objectName: "transferTitle"
                width: parent.width
                text: dialog.progress ? dialog.progress.title : ""
                font: Theme.titleMedium
                color: Theme.onSurface
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            Item { width: 1; height: 10 }

            ThemeText {
                objectName: "transferStatus"
                width: parent.width
                text: dialog.progress ? dialog.progress.status : ""
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
