import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The bar at the top of a page: centred white title on the brand red, and a back button that
// pops the page unless `popOnBack` is off (then only `backClicked` is emitted).
Rectangle {
    id: bar

    property string title
    property bool showBack: true
    property bool popOnBack: true

    signal backClicked()

    implicitHeight: 56
    color: Theme.appBarBackground

    AbstractButton {
        id: back

        objectName: "appBarBack"
        visible: bar.showBack
        width: 56
        height: bar.height
        hoverEnabled: true
        onClicked: {
            bar.backClicked();
            if (bar.popOnBack)
                AppRouter.handleBack();
        }

        background: Rectangle {
            color: "white"
            opacity: back.pressed ? 0.2 : back.hovered ? 0.1 : 0
        }

        // Inside the bar, in white: the ring colour would vanish on the red.
        FocusRing {
            margin: -6
            border.color: Theme.appBarForeground
        }

        // A drawn chevron pointing left: two strokes turning about their left ends.
        contentItem: Item {
            Rectangle {
                x: 22
                y: parent.height / 2 - height / 2
                width: 12
                height: 2
                radius: 1
                color: Theme.appBarForeground
                transformOrigin: Item.Left
                rotation: 45
            }

            Rectangle {
                x: 22
                y: parent.height / 2 - height / 2
                width: 12
                height: 2
                radius: 1
                color: Theme.appBarForeground
                transformOrigin: Item.Left
                rotation: -45
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        width: parent.width - 2 * 56
        text: bar.title
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 18
        font.weight: Font.Medium
        color: Theme.appBarForeground
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }
}
