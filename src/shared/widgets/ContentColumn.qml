import QtQuick
import QtQuick.Layouts
import Miravo

// The readable column of a form page or a dialog: at most `maxWidth` wide (about a phone's
// width) and centred on a wider window, `sideMargin` from the edges on a narrow one. Children
// are laid out by a ColumnLayout (use Layout.* on them). Lists and grids do not need it: they
// may use the whole width.
//
//   ContentColumn {
//       width: parent.width
//       y: 32
//       Text { text: "输入手机号" }
//       PhoneField { Layout.fillWidth: true }
//   }
Item {
    id: root

    property real maxWidth: Theme.formWidth
    property real sideMargin: 24
    property alias spacing: column.spacing
    // The width the content really gets.
    readonly property real contentWidth: column.width
    default property alias content: column.data

    implicitWidth: Math.min(maxWidth, column.implicitWidth) + 2 * sideMargin
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column

        width: Theme.columnWidth(root.width, 2 * root.sideMargin, root.maxWidth)
        x: (root.width - width) / 2
        spacing: 0
    }
}
