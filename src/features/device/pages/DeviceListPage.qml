import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The device tab: the loudspeakers bound to the account, the way to bind one, and a
// recommendation for users who are not agencies.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    DeviceListPageState {
        id: listState

        onRefreshFinished: list.refreshing = false
    }

    header: AppBar {
        title: "设备列表"
        showBack: false
    }

    AuthRequiredWidget {
        anchors.fill: parent
        visible: !listState.signedIn
        message: "登录后可管理和绑定设备"
        icon: "qrc:/assets/svgs/ic_lock.svg"
    }

    DefaultLoadingIndicator {
        anchors.fill: parent
        visible: listState.signedIn && listState.status === DeviceListPageState.Loading
    }

    Column {
        anchors.centerIn: parent
        visible: listState.signedIn && listState.status === DeviceListPageState.Error
        spacing: 16

        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "加载失败"
            font: Theme.bodyMedium
            color: Theme.onSurface
        }
        PrimaryButton {
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            onClicked: listState.retry()
        }
    }

    Flickable {
        id: list

        property bool refreshing: false

        anchors.fill: parent
        visible: listState.signedIn && listState.status === DeviceListPageState.Data
        contentWidth: width
        contentHeight: content.implicitHeight + 24
        clip: true
        boundsMovement: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: content

            // A centred column on a wide window, as wide as the works list.
            width: Theme.columnWidth(list.width, 24)
            x: (list.width - width) / 2
            y: 12
            spacing: 12

            // No bindings yet.
            Rectangle {
                objectName: "emptyCard"
                width: parent.width
                height: 84
                radius: 10
                color: Theme.surfaceContainer
                visible: listState.bindingCount === 0

                Row {
                    anchors.centerIn: parent
                    spacing: 12

                    Image {
                        width: 60
                        height: 60
                        sourceSize.width: 120
                        sourceSize.height: 120
                        source: "qrc:/assets/svgs/ic_device_empty.svg"
                    }
                    ThemeText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "未绑定设备，去绑定"
                        font: Theme.bodyMedium
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            Repeater {
                objectName: "deviceBindingRows"
                model: listState.bindings

                delegate: Rectangle {
                    id: card

                    required property int index
                    required property string displayName
                    required property string productName
                    required property int vid
                    required property int pid

                    width: content.width
                    height: 84
                    radius: 10
                    color: Theme.surfaceContainer

                    ProductTile {
                        id: tile

                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        vid: card.vid
                        pid: card.pid
                    }

                    Column {
                        anchors.left: tile.right
                        anchors.leftMargin: 12
                        anchors.right: actions.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4

                        ThemeText {
                            width: parent.width
                            text: card.displayName
                            font: Theme.titleSmall
                            color: Theme.onSurface
                            elide: Text.ElideRight
                        }
                        ThemeText {
                            width: parent.width
                            text: card.productName
                            font: Theme.bodySmall
                            color: Theme.onSurfaceVariant
                            elide: Text.ElideRight
                        }
                    }

                    Row {
                        id: actions

                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter

                        Repeater {
                            model: [
                                { label: "解绑", icon: "qrc:/assets/svgs/ic_device_unbind.svg" },
                                { label: "备注", icon: "qrc:/assets/svgs/ic_device_remark.svg" },
                                { label: "管理", icon: "qrc:/assets/svgs/ic_device_manage.svg" }
                            ]

                            delegate: AbstractButton {
                                id: action

                                required property var modelData
                                required property int index

                                objectName: "deviceAction" + modelData.label
                                width: 48
                                height: 50
                                hoverEnabled: true
                                focusPolicy: Qt.StrongFocus
                                Accessible.name: modelData.label
                                onClicked: {
                                    if (index === 0)
                                        listState.unbindDevice(card.index);
                                    else if (index === 1)
                                        listState.remarkDevice(card.index);
                                    else
                                        listState.manageDevice(card.index);
                                }

                                background: Rectangle {
                                    radius: 6
                                    color: action.hovered ? Theme.surfaceContainerHigh : "transparent"
                                    border.width: action.visualFocus ? 2 : 0
                                    border.color: Theme.primary
                                }
                                contentItem: Column {
                                    // "管理" connecting: a spinner in place of its icon until the outcome.
                                    readonly property bool connecting: action.index === 2
                                                                       && listState.connectingRow === card.index

                                    spacing: 4
                                    topPadding: 8

                                    SvgIcon {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        width: 16
                                        height: 16
                                        visible: !parent.connecting
                                        source: action.modelData.icon
                                        color: Theme.onSurface
                                    }
                                    CircularSpinner {
                                        objectName: "deviceConnecting"
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        visible: parent.connecting
                                        running: parent.connecting
                                        size: 16
                                        strokeWidth: 2
                                    }
                                    ThemeText {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: action.modelData.label
                                        font: Theme.labelSmall
                                        color: Theme.onSurface
                                    }
                                }
                            }
                        }
                    }
                }
            }

            PrimaryButton {
                objectName: "addBindingButton"
                width: parent.width
                text: "新增绑定"
                onClicked: listState.addDevice()
            }

            // The recommendation, for users who are not agencies.
            Column {
                width: parent.width
                visible: listState.showRecommendation
                spacing: 12

                Item { width: 1; height: 12 }
                AppDivider { width: parent.width }
                ThemeText {
                    text: "为你推荐"
                    font: Theme.titleSmall
                    color: Theme.onSurface
                }
                AbstractButton {
                    objectName: "recommendationCard"
                    width: parent.width
                    height: 84
                    onClicked: listState.openRecommendation()

                    background: Rectangle {
                        radius: 10
                        color: Theme.surfaceContainer
                    }

                    contentItem: Item {}

                    HoverHandler { cursorShape: Qt.PointingHandCursor }

                    FocusRing {
                        radius: 13
                    }

                    Image {
                        id: recommendPicture

                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 60
                        height: 60
                        sourceSize.width: 120
                        sourceSize.height: 120
                        source: "qrc:/assets/images/ic_recommend_tallibox.png"
                    }

                    Column {
                        anchors.left: recommendPicture.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6

                        Item {
                            width: parent.width
                            height: Math.max(nameText.implicitHeight, badge.height)

                            ThemeText {
                                id: nameText

                                anchors.verticalCenter: parent.verticalCenter
                                text: "Tallibox"
                                font: Theme.titleSmall
                                color: Theme.onSurface
                            }
                            Rectangle {
                                id: badge

                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: badgeText.implicitWidth + 16
                                height: badgeText.implicitHeight + 6
                                radius: height / 2
                                color: Qt.rgba(0xF4 / 255, 0x66 / 255, 0, 0.2)

                                ThemeText {
                                    id: badgeText

                                    anchors.centerIn: parent
                                    text: "买配音包送"
                                    font: Theme.labelSmall
                                    color: "#F46600"
                                }
                            }
                        }
                        ThemeText {
                            text: "蓝牙U盘，手机一键发送"
                            font: Theme.bodySmall
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }

    PullToRefresh {
        anchors.fill: parent
        visible: list.visible
        target: list
        refreshing: list.refreshing
        onRefreshRequested: {
            list.refreshing = true;
            listState.refresh();
        }
    }
}
