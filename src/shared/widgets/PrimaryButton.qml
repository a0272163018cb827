import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Miravo

// The raised button: white text on the primary colour, lifted a little more when hovered.
Button {
    id: control

    readonly property real elevation: !enabled ? 0 : hovered ? 4 : 2

    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 20
    rightPadding: 20
    topPadding: 8
    bottomPadding: 8
    font: Theme.labelLarge
    hoverEnabled: true

    contentItem: ThemeText {
        text: control.text
        font: control.font
        color: Theme.onPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        RectangularGlow {
            anchors.fill: fill
            anchors.topMargin: control.elevation / 2
            anchors.bottomMargin: -control.elevation / 2
            visible: control.elevation > 0
            glowRadius: control.elevation
            spread: 0.1
            cornerRadius: 12 + glowRadius
            color: "#33000000"
        }

        Rectangle {
            id: fill

            anchors.fill: parent
            radius: 12
            color: !control.enabled ? Theme.buttonDisabled
                 : control.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.9)
                 : Theme.primary
        }
    }

    FocusRing {
        radius: 14
    }
}
