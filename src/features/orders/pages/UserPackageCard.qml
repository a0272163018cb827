import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One held package: its name and expiry, the remaining count, and its status in the corner.
AbstractButton {
    id: card

    property string title
    property string expiry
    property string remain
    property bool active: false
    property string badgeText
    property color badgeColor

    implicitHeight: 84
    hoverEnabled: true

    FocusRing {
        radius: 12
    }

    background: Rectangle {
        radius: 10
        color: card.hovered ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
        border.color: Theme.outlineVariant
        border.width: Theme.dark ? 0 : 1
    }

    contentItem: Item {
        ThemeText {
            id: titleText

            x: 16
            y: 18
            width: parent.width - 140
            text: card.title
            elide: Text.ElideRight
            font: Theme.titleSmall
            color: Theme.onSurface
        }
        ThemeText {
            x: 16
            anchors.top: titleText.bottom
            anchors.topMargin: 8
            width: parent.width - 120
            text: card.expiry
            elide: Text.ElideRight
            font: Theme.bodySmall
            color: card.active ? Theme.primary : Theme.onSurfaceVariant
        }
        ThemeText {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            text: card.remain
            font: Theme.titleSmall
            color: Theme.onSurface
        }
    }

    // The badge: rounded at the top right and bottom left, square at the other two corners.
    Item {
        id: badge

        readonly property color fill: Qt.tint(Theme.surfaceContainerLowest,
                                              Qt.rgba(card.badgeColor.r, card.badgeColor.g, card.badgeColor.b,
                                                      Theme.dark ? 0.2 : 0.1))

        anchors.top: parent.top
        anchors.right: parent.right
        width: badgeLabel.implicitWidth + 20
        height: 22

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: badge.fill
        }
        Rectangle {
            width: 10
            height: 10
            color: badge.fill
        }
        Rectangle {
            x: parent.width - 10
            y: parent.height - 10
            width: 10
            height: 10
            color: badge.fill
        }
        ThemeText {
            id: badgeLabel

            anchors.centerIn: parent
            text: card.badgeText
            font: Theme.labelSmall
            color: card.badgeColor
        }
    }
}
