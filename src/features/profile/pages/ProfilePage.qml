import QtQuick
import QtQuick.Controls.Basic
import Miravo

// 我的: for a signed-in user the header and the cards of entries, pulled down to refresh;
// otherwise the sign-in placeholder.
Page {
    id: page

    property var args: ({})

    readonly property var commonEntries: [
        { key: "myWorks", label: "配音作品", icon: "qrc:/assets/svgs/ic_my_works.svg", size: 30, tinted: false },
        { key: "myDrafts", label: "草稿箱", icon: "qrc:/assets/svgs/ic_my_drafts.svg", size: 30, tinted: false },
        { key: "customerService", label: "联系客服", icon: "qrc:/assets/svgs/ic_contact_service.svg", size: 30, tinted: false },
        { key: "help", label: "使用教程", icon: "qrc:/assets/svgs/ic_tutorial.svg", size: 30, tinted: false }
    ]
    readonly property var otherEntries: [
        { key: "orderRecord", label: "消费记录", icon: "qrc:/assets/svgs/ic_pay_record.svg", size: 20, tinted: true },
        { key: "feedback", label: "意见反馈", icon: "qrc:/assets/svgs/ic_feedback.svg", size: 20, tinted: true },
        { key: "goodReview", label: "好评鼓励", icon: "qrc:/assets/svgs/ic_good_review.svg", size: 20, tinted: true },
        { key: "clearCache", label: "清除缓存", icon: "qrc:/assets/svgs/ic_clear_cache.svg", size: 20, tinted: true },
        { key: "about", label: "关于我们", icon: "qrc:/assets/svgs/ic_about_us.svg", size: 20, tinted: true },
        { key: "settings", label: "更多设置", icon: "qrc:/assets/svgs/ic_settings.svg", size: 20, tinted: true },
        { key: "logout", label: "退出登录", icon: "qrc:/assets/svgs/ic_logout.svg", size: 20, tinted: true },
        null
    ]
    readonly property var debugEntries: [
        { key: "rcspTest", label: "RCSP测试", icon: "qrc:/assets/svgs/vioce_setting.svg", size: 30, tinted: false },
        null, null
    ]

    background: Rectangle { color: Theme.background }

    ProfilePageState {
        id: profileState
    }

    Component.onCompleted: profileState.start()

    focus: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 && profileState.signedIn) {
            profileState.refresh();
            event.accepted = true;
        }
    }

    AuthRequiredWidget {
        objectName: "profileSignedOut"
        anchors.fill: parent
        visible: !profileState.signedIn
        icon: "qrc:/assets/svgs/ic_lock.svg"
        message: "登录后可查看\"我的\"页面"
    }

    Flickable {
        id: flick

        objectName: "profileContent"
        anchors.fill: parent
        visible: profileState.signedIn
        // Always a little taller than the view, so it can be pulled even when short.
        contentHeight: Math.max(content.implicitHeight + 32, height + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: AppScrollBar {}

        Item {
            id: content

            readonly property real columnWidth: Theme.columnWidth(flick.width, 32)

            x: (flick.width - columnWidth) / 2
            y: 16
            width: columnWidth
            implicitHeight: profileState.status === ProfilePageState.Loaded ? loaded.implicitHeight : flick.height - 32

            DefaultLoadingIndicator {
                anchors.centerIn: parent
                visible: profileState.status === ProfilePageState.Loading
            }

            DefaultErrorIndicator {
                anchors.centerIn: parent
                width: parent.width
                visible: profileState.status === ProfilePageState.Error
                message: profileState.errorMessage
                retryEnabled: true
                onRetry: profileState.retry()
            }

            Column {
                id: loaded

                width: parent.width
                visible: profileState.status === ProfilePageState.Loaded
                spacing: 16

                ProfileHeader {
                    width: parent.width
                    avatar: profileState.avatar
                    displayName: profileState.displayName
                    phone: profileState.phone
                    quotaText: profileState.quotaText
                    bannerSubtitle: profileState.bannerSubtitle
                    onQuotaClicked: profileState.openPackages()
                    onBannerClicked: profileState.openPurchase()
                }

                ProfileEntryCard {
                    width: parent.width
                    title: "常用功能"
                    entries: page.commonEntries
                    onActivated: key => profileState.activate(key)
                }

                ProfileEntryCard {
                    width: parent.width
                    title: "其他功能"
                    entries: page.otherEntries
                    captions: ({ clearCache: profileState.cacheSize })
                    onActivated: key => profileState.activate(key)
                }

                ProfileEntryCard {
                    visible: profileState.debugCardVisible
                    width: parent.width
                    title: "调试功能"
                    columns: 3
                    entries: page.debugEntries
                    onActivated: key => profileState.activate(key)
                }
            }
        }
    }

    PullToRefresh {
        anchors.fill: parent
        visible: profileState.signedIn
        target: flick
        refreshing: profileState.refreshing
        onRefreshRequested: profileState.refresh()
    }
}
