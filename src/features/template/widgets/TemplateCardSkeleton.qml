import QtQuick
import Miravo

// The placeholder of a template card while a list loads: the card's frame and grey shapes where
// TemplateListItem shows the voice, the three actions, the title with its preview button and two
// lines of text. Only plain rectangles and one pulse for the whole card: a list shows several
// of these, and a full card (its state, controls and icons) for each cost about half a megabyte.
Rectangle {
    id: card

    // The place of the actions' box: 159 × 50 at the right of the first row.
    readonly property real innerWidth: width - 20
    readonly property real actionsX: 10 + innerWidth - 159

    implicitHeight: 145
    radius: 10
    color: Theme.dark ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
    border.width: Theme.dark ? 0 : 1
    border.color: Theme.outline

    component Bone: Rectangle {
        radius: 4
        color: Theme.surfaceContainerHighest
    }

    Item {
        id: bones

        anchors.fill: parent

        SequentialAnimation on opacity {
            loops: Animation.Infinite
            running: bones.visible

            NumberAnimation {
                from: 1
                to: 0.45
                duration: 700
                easing.type: Easing.InOutQuad
            }
            NumberAnimation {
                from: 0.45
                to: 1
                duration: 700
                easing.type: Easing.InOutQuad
            }
        }

        // The voice: the avatar and its name.
        Bone { x: 15; y: 10; width: 30; height: 30; radius: 15 }
        Bone { x: 14; y: 44; width: 32; height: 10 }

        // "发送", "下载", "去制作": a 16 px circle in the middle of each third of the box (the card
        // centres its icons on whole pixels: 19 px into each 53 px third).
        Bone { x: card.actionsX + 19; y: 27; width: 16; height: 16; radius: 8 }
        Bone { x: card.actionsX + 72; y: 27; width: 16; height: 16; radius: 8 }
        Bone { x: card.actionsX + 125; y: 27; width: 16; height: 16; radius: 8 }

        // The title and the preview button.
        Bone { x: 10; y: 71; width: Math.max(card.innerWidth - 124, 0); height: 18 }
        Bone { x: card.width - 46; y: 62; width: 36; height: 36; radius: 18 }

        // Two lines of text, the last one shorter.
        Bone { x: 10; y: 100; width: card.innerWidth; height: 14 }
        Bone { x: 10; y: 121; width: card.innerWidth * 0.6; height: 14 }
    }
}
