import QtQuick
import QtQuick.Controls.Basic
import Miravo

// Text and a 1 px border in the brand red.
Button {
    id: control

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
        color: Theme.primary
        opacity: control.enabled ? 1 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 12
        color: control.hovered ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08) : "transparent"
        border.width: 1
        border.color: Theme.primary
        opacity: control.enabled ? 1 : 0.38
    }

    FocusRing {
        radius: 14
    }
}
