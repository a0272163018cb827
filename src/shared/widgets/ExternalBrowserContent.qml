import QtQuick
import Miravo

// What stands in for a web page: the address went to the system browser. Shows whether that
// worked and a button to open it again.
Item {
    id: root

    property string url
    property bool failed: false

    signal openRequested()

    implicitWidth: 280
    implicitHeight: column.implicitHeight

    Column {
        id: column

        anchors.centerIn: parent
        width: Theme.columnWidth(root.width, 48, 360)
        spacing: 12

        SvgIcon {
            objectName: "browserIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            source: root.failed ? "qrc:/assets/svgs/ic_error_outline.svg" : "qrc:/assets/svgs/ic_open_in_browser.svg"
            color: root.failed ? Theme.error : Theme.onSurfaceVariant
        }

        ThemeText {
            objectName: "browserTitle"
            width: parent.width
            text: root.failed ? "无法打开链接" : "已在浏览器打开"
            font: Theme.titleMedium
            color: Theme.onSurface
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        // The address that did not open, to copy into a browser by hand.
        TextEdit {
            id: address
            objectName: "browserAddress"
            width: parent.width
            visible: root.failed && root.url !== ""
            text: root.url
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            horizontalAlignment: TextEdit.AlignHCenter
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
            selectionColor: Theme.selectionColor

            DocumentLineHeight {
                document: address.textDocument
                lineHeight: Theme.lineHeightOf(address.font.pixelSize)
            }
        }

        ThemeText {
            width: parent.width
            text: "Windows 版使用系统浏览器查看网页内容。"
            font: Theme.bodyMedium
            color: Theme.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item {
            width: 1
            height: 4
        }

        PrimaryButton {
            objectName: "openInBrowserButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "在浏览器打开"
            onClicked: root.openRequested()
        }
    }
}
