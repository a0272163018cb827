import QtQuick
import QtQuick.Controls.Basic
import Miravo

// One tab of the help page: the selected one in the primary colour with a line under it.
AbstractButton {
    id: tab

    property bool selected: false


    contentItem: ThemeText {
        text: tab.text
        font: Theme.titleMedium
        color: tab.selected ? Theme.selectedTab : Theme.onSurfaceVariant
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Item {
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            visible: tab.selected
            color: Theme.selectedTab
        }
    }

    FocusRing {
        margin: -3
    }
}
