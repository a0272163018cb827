import QtQuick
import QtQuick.Controls.Basic
import Miravo

// 配音作品: the user's completed works as cards. The 作品 tab shows it without selection;
// /my-works adds the long press and the batch-delete bar.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "配音作品"
        // The tab has no page below it.
        showBack: pageState.selectionEnabled
    }

    MyWorksPageState {
        id: pageState

        args: page.args
        // Only the tab shows the list without selection.
        inShell: page.args.selectionEnabled !== true
    }

    AuthRequiredWidget {
        objectName: "worksSignedOut"
        anchors.fill: parent
        visible: !pageState.signedIn
        icon: "qrc:/assets/svgs/ic_lock.svg"
        message: "登录后可查看配音作品"
    }

    WorkList {
        anchors.fill: parent
        focus: true
        visible: pageState.signedIn
        listState: pageState
        worksActions: true
        emptyDelegate: Item {
            Rectangle {
                objectName: "worksEmpty"
                anchors.centerIn: parent
                width: Theme.columnWidth(parent.width, 32, Theme.formWidth)
                height: emptyColumn.implicitHeight + 48
                radius: 16
                color: Theme.surfaceContainer

                Column {
                    id: emptyColumn

                    anchors.centerIn: parent
                    spacing: 16

                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 120
                        height: 120
                        sourceSize: Qt.size(120, 120)
                        source: "qrc:/assets/svgs/ic_device_empty.svg"
                    }
                    ThemeText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "您还未制作过配音"
                        font: Theme.titleMedium
                        color: Theme.onSurface
                    }
                    PrimaryButton {
                        objectName: "worksCreate"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "点击去制作"
                        onClicked: pageState.createNew()
                    }
                }
            }
        }
    }
}
