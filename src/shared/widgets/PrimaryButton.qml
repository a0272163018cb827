import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The raised button: white text on the primary colour, lifted a little more when hovered.
Button {
    id: control

    readonly property real elevation: !enabled ? 0 : hovered ? 4 : 2
    property real radius: 12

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
        RoundedGlow {
            anchors.fill: fill
            anchors.leftMargin: -glowRadius
            anchors.rightMargin: -glowRadius
            anchors.topMargin: control.elevation / 2 - glowRadius
            anchors.bottomMargin: -control.elevation / 2 - glowRadius
            // Left out where shaders cannot run.
            visible: control.elevation > 0 && GraphicsInfo.api !== GraphicsInfo.Software
            glowRadius: control.elevation
            radius: control.radius
            color: "#33000000"
        }

        Rectangle {
            id: fill

            anchors.fill: parent
            radius: control.radius
            color: !control.enabled ? Theme.buttonDisabled
                 : control.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.9)
                 : Theme.primary
        }
    }

    FocusRing {
        radius: control.radius + 2
    }
}
