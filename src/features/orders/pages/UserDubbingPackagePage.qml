import QtQuick
import QtQuick.Controls.Basic
import Miravo

// "剩余条数": the account's remaining total, then every package it holds; a card opens the
// package's consumption.
Page {
    id: page

    property var args: ({})

    readonly property var packages: pageState.list
    readonly property bool failed: page.packages !== null && page.packages.status === QuotaListNotifier.Error

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "剩余条数"
    }

    UserDubbingPackagePageState {
        id: pageState
    }

    Column {
        id: summary

        objectName: "packageSummary"
        width: parent.width
        visible: !page.failed
        height: visible ? implicitHeight : 0
        topPadding: 20
        // With the list's top margin, 16 above the first card.
        bottomPadding: 12
        spacing: 4

        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: pageState.remainingTotal + "条"
            font: Theme.headlineMedium
            color: Theme.onSurface
        }
        ThemeText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "套餐剩余"
            font: Theme.bodySmall
            color: Theme.onSurfaceVariant
        }
    }

    Paginator {
        anchors.top: summary.bottom
        anchors.bottom: note.top
        width: parent.width
        isLoading: page.packages ? page.packages.status === QuotaListNotifier.Loading
                                   || page.packages.status === QuotaListNotifier.Initial : true
        isEmpty: !page.packages || page.packages.status !== QuotaListNotifier.Loaded || page.packages.isEmpty
        errorText: page.failed ? page.packages.errorMessage : ""
        source: pageState
        threshold: 100

        ListView {
            id: list

            objectName: "packageList"
            anchors.fill: parent
            clip: true
            spacing: 12
            // Room for the first card's focus ring: the list cannot scroll above its top.
            topMargin: 4
            bottomMargin: 12
            model: page.packages ? page.packages.rows : null
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            delegate: UserPackageCard {
                required property string packageId
                required property string displayName
                required property string expireText
                required property string remainText
                required property string status
                required property string statusText

                x: (list.width - width) / 2
                width: Theme.columnWidth(list.width, 32)
                title: displayName
                expiry: expireText
                remain: remainText
                active: status === "active"
                badgeText: statusText
                badgeColor: pageState.statusColor(status, Theme.dark)
                onClicked: pageState.openPackage(packageId)
            }

            footer: PaginatorFooter {
                width: list.width
                isLoadingMore: page.packages ? page.packages.isLoadingMore : false
                hasMore: page.packages ? page.packages.hasMore : false
            }
        }
    }

    ThemeText {
        id: note

        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !page.failed
        height: visible ? implicitHeight + 16 : 0
        verticalAlignment: Text.AlignVCenter
        text: "使用顺序：最近快要过期的先使用"
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
    }
}
