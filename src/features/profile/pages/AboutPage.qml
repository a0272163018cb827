import QtQuick
import QtQuick.Controls.Basic
import Miravo

// 关于Miravo: the version and the update check, the operator's contact lines and the agreements.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    AboutPageState {
        id: aboutState
    }

    // After the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: aboutState.start()
    }

    header: AppBar {
        title: "关于Miravo"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: column

            readonly property real columnWidth: Theme.columnWidth(page.width, 32, Theme.formWidth)

            x: (page.width - columnWidth) / 2
            y: 32
            width: columnWidth
            spacing: 24

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 88
                    height: 88
                    source: "qrc:/assets/images/logo.png"
                    sourceSize.width: 176
                    sourceSize.height: 176
                }

                ThemeText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Miravo"
                    font: Theme.titleLarge
                    color: Theme.onSurface
                }
            }

            Rectangle {
                width: parent.width
                height: rows.implicitHeight
                radius: 12
                color: Theme.surfaceContainer

                Column {
                    id: rows

                    width: parent.width

                    InfoRow {
                        objectName: "versionRow"
                        width: parent.width
                        label: "当前版本"
                        value: aboutState.version
                    }

                    AppDivider { width: parent.width }

                    SettingRow {
                        objectName: "updateRow"
                        width: parent.width
                        text: "版本更新"
                        value: aboutState.updateStatus
                        valueColor: aboutState.hasUpdate ? Theme.primary : Theme.onSurfaceVariant
                        onClicked: aboutState.tapUpdate()
                    }

                    AppDivider { width: parent.width }

                    InfoRow {
                        width: parent.width
                        label: "微信公众号"
                        value: aboutState.officialAccount
                    }
                }
            }

            ThemeText {
                width: parent.width
                text: aboutState.contactHeading + "\n" + aboutState.contactEmail
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter

                LinkButton {
                    objectName: "userAgreement"
                    text: "《用户使用协议》"
                    onClicked: aboutState.openAgreement("user_agreement")
                }
                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "及"
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
                LinkButton {
                    objectName: "privacyPolicy"
                    text: "《隐私政策》"
                    onClicked: aboutState.openAgreement("privacy_policy")
                }
            }

            ThemeText {
                width: parent.width
                text: aboutState.company
                font: Theme.labelSmall
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }

    component InfoRow: Item {
        id: info

        property string label
        property string value

        implicitHeight: 52

        ThemeText {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: info.label
            font: Theme.bodyLarge
            color: Theme.onSurface
        }
        ThemeText {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: info.value
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
        }
    }

    component LinkButton: AbstractButton {
        id: link

        hoverEnabled: true
        implicitWidth: linkText.implicitWidth
        implicitHeight: linkText.implicitHeight + 8
        background: Item {}
        contentItem: Text {
            id: linkText

            textFormat: Text.PlainText
            text: link.text
            font.family: Theme.bodySmall.family
            font.pixelSize: Theme.bodySmall.pixelSize
            font.underline: link.hovered || link.visualFocus
            color: Theme.linkColor
            verticalAlignment: Text.AlignVCenter
        }
    }
}
