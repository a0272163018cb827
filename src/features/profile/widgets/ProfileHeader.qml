import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The top of the profile: avatar, name and phone, the remaining quota (to the user's packages)
// and the banner that leads to buying dubbing packages.
Column {
    id: header

    property string avatar
    property string displayName
    property string phone
    property string quotaText
    property string bannerSubtitle

    signal quotaClicked()
    signal bannerClicked()

    spacing: 16

    Item {
        width: header.width
        height: 60

        UserIcon {
            id: icon

            url: header.avatar
        }

        Column {
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: quota.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            ThemeText {
                objectName: "profileName"
                width: parent.width
                text: header.displayName
                font: Theme.titleMedium
                color: Theme.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            ThemeText {
                objectName: "profilePhone"
                width: parent.width
                text: header.phone
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
                maximumLineCount: 1
            }
        }

        AbstractButton {
            id: quota

            objectName: "profileQuota"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: quotaRow.implicitWidth
            implicitHeight: 32
            hoverEnabled: true
            onClicked: header.quotaClicked()

            FocusRing {}

            contentItem: Row {
                id: quotaRow

                spacing: 2

                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.quotaText
                    font: Theme.bodyMedium
                    color: quota.hovered ? Theme.primary : Theme.onSurface
                }

                SvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/assets/svgs/arrow02.svg"
                    color: Theme.onSurfaceVariant
                }
            }
            background: Item {}
        }
    }

    AbstractButton {
        id: banner

        objectName: "purchaseBanner"
        width: header.width
        height: 72
        hoverEnabled: true
        onClicked: header.bannerClicked()

        FocusRing {
            radius: 14
        }

        background: Rectangle {
            radius: 12
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.lighter(Theme.primary, banner.hovered ? 1.1 : 1.0) }
                GradientStop { position: 1; color: Qt.lighter(Theme.primary, 1.35) }
            }
        }

        contentItem: Item {
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: pill.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                ThemeText {
                    text: "购买配音包"
                    font: Theme.titleMedium
                    color: Theme.onPrimary
                }

                ThemeText {
                    objectName: "bannerSubtitle"
                    width: parent.width
                    text: header.bannerSubtitle
                    font: Theme.bodySmall
                    color: Theme.onPrimary
                    elide: Text.ElideRight
                }
            }

            Rectangle {
                id: pill

                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: pillText.implicitWidth + 24
                height: 30
                radius: 15
                color: "white"

                ThemeText {
                    id: pillText

                    anchors.centerIn: parent
                    text: "去购买"
                    font: Theme.labelLarge
                    color: Theme.primary
                }
            }
        }
    }
}
