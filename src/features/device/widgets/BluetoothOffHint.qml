import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Shown in place of a device page's content while the computer's Bluetooth is off (or there is
// no adapter): what to check, and the way to the loudspeaker tutorial.
Item {
    id: hint

    // No adapter at all: the first line asks for one.
    property bool noAdapter: false

    implicitWidth: 240
    implicitHeight: column.y + column.implicitHeight + 24

    Column {
        id: column

        anchors.horizontalCenter: parent.horizontalCenter
        y: 104
        spacing: 40

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 40
            radius: 20
            color: Theme.primary

            SvgIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                source: "qrc:/assets/svgs/ic_bluetooth.svg"
                color: "white"
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(202, line1.implicitWidth)
            spacing: 6

            ThemeText {
                id: line1

                objectName: "bluetoothHintLine1"
                text: hint.noAdapter ? "1.未检测到蓝牙适配器，请插入或启用蓝牙适配器" : "1.电脑需要打开蓝牙"
                font: Theme.bodyMedium
                color: Theme.onSurface
            }
            ThemeText {
                text: "2.需要允许本应用使用蓝牙"
                font: Theme.bodyMedium
                color: Theme.onSurface
            }
            Row {
                ThemeText {
                    text: "3.更多问题查看 "
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }
                AbstractButton {
                    objectName: "tutorialLink"
                    onClicked: AppRouter.push("/help?tab=tallibox")

                    background: Item {}
                    contentItem: ThemeText {
                        objectName: "tutorialLinkText"
                        text: "<u>使用教程</u>"
                        textFormat: Text.StyledText
                        font: Theme.bodyMedium
                        color: "#0078FF"
                    }

                    HoverHandler { cursorShape: Qt.PointingHandCursor }

                    FocusRing {}
                }
            }
        }
    }
}
