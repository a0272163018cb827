import QtQuick
import Miravo

// Six placeholder cards while the first page of a search loads.
Column {
    id: root

    Repeater {
        model: 6

        Column {
            id: entry

            required property int index

            width: root.width

            TemplateCardSkeleton {
                width: entry.width
            }
            AppDivider {
                x: 10
                width: entry.width - 20
                visible: entry.index < 5
            }
        }
    }
}
