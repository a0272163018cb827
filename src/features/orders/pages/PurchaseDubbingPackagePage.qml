import QtQuick
import QtQuick.Controls.Basic
import Miravo

// "超值配音包": the offer as cards and as a benefits table, and the payment bar of the selected
// package. The payment goes on when the page closes.
Page {
    id: page

    property var args: ({})

    readonly property color accent: "#D81E07"
    readonly property var offer: pageState.offer
    readonly property var packages: offer ? offer.packages : []
    readonly property int selected: offer ? offer.selectedIndex : -1
    readonly property var current: selected >= 0 && selected < packages.length ? packages[selected] : null
    readonly property bool loaded: offer !== null && offer.status === PurchaseDubbingPackageNotifier.Loaded
    // The content and the pay bar's two ends keep to a centred column as wide as a form: three
    // cards (at most 150 each) fill its row, so the cards, the gift line and the table end together.
    readonly property real columnWidth: Theme.columnWidth(width, 32, Theme.formWidth)
    readonly property real sideMargin: (width - columnWidth) / 2

    background: Rectangle { color: Theme.background }

    header: AppBar {
        title: "超值配音包"
    }

    PurchaseDubbingPackagePageState {
        id: pageState
    }

    DefaultLoadingIndicator {
        anchors.fill: parent
        visible: !page.offer || page.offer.status === PurchaseDubbingPackageNotifier.Loading
    }

    DefaultErrorIndicator {
        anchors.fill: parent
        visible: page.offer !== null && page.offer.status === PurchaseDubbingPackageNotifier.Error
        message: page.offer ? page.offer.errorMessage : ""
        retryEnabled: true
        onRetry: pageState.retry()
    }

    DefaultEmptyIndicator {
        objectName: "emptyOffer"
        anchors.fill: parent
        visible: page.loaded && page.packages.length === 0
        message: "暂无可购买的配音包"
        actionText: "重试"
        onAction: pageState.retry()
    }

    Flickable {
        id: scroller

        objectName: "purchaseContent"
        anchors.fill: parent
        visible: page.loaded && page.packages.length > 0
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar {}

        Column {
            id: content

            x: page.sideMargin
            y: 16
            width: page.columnWidth
            spacing: 12

            ThemeText {
                objectName: "simulatedPaymentNote"
                visible: pageState.simulatedPayment
                text: "开发环境：模拟支付"
                font: Theme.labelMedium
                color: "#EA7202"
            }

            // The cards, in square cells at most 150 wide; a badge stands 13 above its card.
            Grid {
                id: grid

                readonly property int cellsPerRow: Math.max(1, Math.ceil((content.width + 10) / 160))
                readonly property real cell: (content.width - (cellsPerRow - 1) * 10) / cellsPerRow

                topPadding: 13
                columns: cellsPerRow
                spacing: 10

                Repeater {
                    model: page.packages

                    PackageCard {
                        required property var modelData
                        required property int index

                        objectName: "packageCard"
                        width: grid.cell
                        height: grid.cell
                        priceYuan: modelData.priceYuan
                        unitPrice: modelData.unitPrice
                        count: modelData.count
                        tag: modelData.tag
                        selected: index === page.selected
                        onClicked: pageState.selectPackage(index)
                    }
                }
            }

            // The gift: one line, cut short when too long.
            Row {
                visible: pageState.giftApplies
                width: content.width
                spacing: 8

                ThemeText {
                    objectName: "giftLine"
                    width: parent.width - 38
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.StyledText
                    text: "首次实付满<font color=\"" + page.accent + "\">98元</font>就送Tallibox1个"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.bodyMedium
                    color: Theme.onSurface
                }
                Image {
                    width: 30
                    height: 30
                    sourceSize: Qt.size(60, 60)
                    source: "qrc:/assets/svgs/ic_recommend_tallibox.svg"
                }
            }

            BenefitsTable {
                id: benefits

                width: content.width
                purchaseState: pageState
                packages: page.packages
                selected: page.selected
                accent: page.accent
                giftApplies: pageState.giftApplies
                onColumnClicked: index => pageState.selectPackage(index)
            }

            Column {
                spacing: 4

                Repeater {
                    model: ["温馨提示：", "1.如叠加购买配音包，则先消耗较早过期的条数", "2.配音包服务为虚拟商品，购买后不支持无理由退款"]

                    ThemeText {
                        required property string modelData

                        width: content.width
                        text: modelData
                        wrapMode: Text.Wrap
                        font: Theme.bodySmall
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }

    footer: Rectangle {
        visible: page.current !== null
        height: visible ? 72 : 0
        color: Theme.surfaceContainerLowest

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.divider
        }

        Column {
            anchors.left: parent.left
            anchors.leftMargin: page.sideMargin
            anchors.right: payButton.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            Row {
                Text {
                    textFormat: Text.PlainText
                    anchors.baseline: validity.baseline
                    // The row's gap after the price only: the validity's parts join.
                    rightPadding: 4
                    text: page.current ? "￥" + page.current.priceYuan : ""
                    font.family: Theme.titleLarge.family
                    font.pixelSize: 24
                    font.bold: true
                    color: page.accent
                }
                // The validity is the service's text: shown as it is, between the page's own parts.
                ThemeText {
                    id: validity

                    text: page.current ? "(有效期" : ""
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
                ThemeText {
                    objectName: "validityText"
                    anchors.baseline: validity.baseline
                    text: page.current ? page.current.validity : ""
                    font: Theme.bodySmall
                    color: "#EA7202"
                }
                ThemeText {
                    anchors.baseline: validity.baseline
                    text: page.current ? ")" : ""
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }
            }
            AbstractButton {
                objectName: "agreementLink"
                onClicked: pageState.openAgreement()

                background: Item {}
                contentItem: ThemeText {
                    objectName: "agreementLinkText"
                    text: "支付即同意<font color=\"" + Theme.linkColor + "\">《消费协议》</font>"
                    textFormat: Text.StyledText
                    font: Theme.bodySmall
                    color: Theme.onSurfaceVariant
                }

                HoverHandler { cursorShape: Qt.PointingHandCursor }

                FocusRing {}
            }
        }

        Button {
            id: payButton

            objectName: "payButton"
            anchors.right: parent.right
            anchors.rightMargin: page.sideMargin
            anchors.verticalCenter: parent.verticalCenter
            width: 120
            height: 44
            enabled: !pageState.paying
            hoverEnabled: true
            onClicked: pageState.purchase()

            contentItem: Item {
                ThemeText {
                    anchors.centerIn: parent
                    visible: !pageState.paying
                    text: "立即支付"
                    font: Theme.labelLarge
                    color: "white"
                }
                CircularSpinner {
                    anchors.centerIn: parent
                    visible: pageState.paying
                    running: visible
                    size: 20
                    strokeWidth: 2
                    color: "white"
                }
            }

            background: Rectangle {
                radius: 22
                color: page.accent
                opacity: payButton.hovered && payButton.enabled ? 0.9 : 1
            }

            FocusRing {
                radius: 24
            }
        }
    }
}
