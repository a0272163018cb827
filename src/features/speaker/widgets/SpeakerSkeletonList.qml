import QtQuick
import Miravo

// Ten placeholder rows while a category's first page loads; it does not scroll.
Item {
    id: root

    clip: true

    Column {
        x: 10
        y: 12
        width: root.width - 20
        spacing: 12

        Repeater {
            model: 10

            delegate: SpeakerItemWidget {
                width: parent.width
                skeleton: true
                speakerName: "发音人"
                speakerDescription: "这是一段发音人的描述"
                speakerTags: [{ name: "标签", hasColor: true, color: "#FFFFFFFF" },
                              { name: "标签", hasColor: true, color: "#FFFFFFFF" }]
            }
        }
    }
}
