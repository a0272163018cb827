import QtQuick
import QtQuick.Controls.Basic
import Miravo

// The home tab: the banner carousel, the paged grid of template categories ("行业模板") and the
// featured templates ("精品试听") paging in below, in one list so cards are made only when seen.
// The search bar floats over the top with a band that fades in as the page scrolls; the
// customer-service tab sits at the right edge.
Page {
    id: page

    property var args: ({})

    background: Rectangle {
        color: Theme.surface
    }

    HomePageState {
        id: home

        Component.onCompleted: start()
    }

    readonly property real bannerHeight: home.bannerHeight(width)
    // The cards sit in a centred column on a wide window, like the other lists.
    readonly property real columnWidth: Theme.columnWidth(width, 20)
    readonly property real columnX: (width - columnWidth) / 2
    // The category card starts this far above the carousel's bottom edge (its box is shorter by
    // `bannerOverlap`, then the gap): the carousel's dots sit above that strip.
    readonly property int bannerOverlap: 30
    readonly property int headerGap: 8

    DefaultErrorIndicator {
        objectName: "homeError"
        anchors.fill: parent
        visible: home.categoryStatus === HomePageState.Error
        message: home.errorText
        retryEnabled: true
        onRetry: home.retry()
    }

    Item {
        anchors.fill: parent
        visible: home.categoryStatus !== HomePageState.Error

        // The floating search bar and customer-service tab come first in the Tab order: the list
        // below them pages on without end.
        AbstractButton {
            id: searchBar

            objectName: "homeSearchBar"
            z: 2
            x: (parent.width - width) / 2
            y: 44
            width: page.columnWidth - 16
            height: 36
            hoverEnabled: true
            onClicked: home.openSearch()

            background: Rectangle {
                radius: 18
                color: Qt.rgba(0, 0, 0, searchBar.hovered ? 0.36 : 0.28)
            }

            HoverHandler { cursorShape: Qt.PointingHandCursor }

            FocusRing {
                radius: 20
            }

            contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                SvgIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/assets/svgs/ic_search_white.svg"
                    color: "white"
                }
                ThemeText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "搜索模板"
                    textFormat: Text.PlainText
                    font: Theme.bodyMedium
                    color: "white"
                }
            }
            }
        }

        AbstractButton {
            id: customerService

            objectName: "homeCustomerService"
            z: 2
            anchors.right: parent.right
            y: Math.round(parent.height * 0.6)
            width: 30
            height: serviceColumn.implicitHeight + 16
            hoverEnabled: true
            onClicked: home.openCustomerService()

            background: Rectangle {
                radius: 8
                color: Theme.surfaceContainerHigh
                border.color: Theme.outlineVariant
            }

            HoverHandler { cursorShape: Qt.PointingHandCursor }

            // On its edge: the tab stands against the window's right edge.
            FocusRing {
                margin: 0
                radius: 8
            }

            contentItem: Item {
            Column {
                id: serviceColumn

                anchors.centerIn: parent
                spacing: 4

                SvgIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 16
                    height: 16
                    source: "qrc:/assets/svgs/ic_customer_service.svg"
                    color: Theme.primary
                }
                ThemeText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "客\n服"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font: Theme.labelSmall
                    color: Theme.onSurface
                }
            }
            }
        }

        Paginator {
            id: paginator

            anchors.fill: parent
            source: home
            isLoading: false
            isEmpty: false
            threshold: 100
            refreshColor: Theme.primary
            edgeOffset: 80

            ListView {
                id: list

                objectName: "homeList"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                // Given once, while still empty: its rows are there only while the templates
                // are loaded. A model given with rows would make the first card the list's current
                // row, which takes the focus from wherever the keyboard is in the list (a category).
                model: home.featured
                spacing: 12
                ScrollBar.vertical: AppScrollBar {
                }
                // A header whose height follows the width (a window maximised, then restored) moves
                // the list's origin but not its place: a list at its top would open into the header.
                property real offsetFromTop: 0
                onContentYChanged: {
                    offsetFromTop = contentY - originY;
                    home.setScrollOffset(offsetFromTop);
                }
                onOriginYChanged: {
                    if (Math.abs(offsetFromTop) < 0.5)
                        contentY = originY;
                }

                header: Column {
                    width: list.width

                    Loader {
                        width: parent.width
                        z: -1
                        sourceComponent: bannerSection
                    }
                    Item {
                        width: 1
                        height: page.headerGap
                    }
                    Loader {
                        x: page.columnX
                        width: page.columnWidth
                        sourceComponent: categoryGrid
                    }
                    Item {
                        width: 1
                        height: 8
                    }
                    Item {
                        // Not `visible` in the height: that turns false while the page is hidden,
                        // and a header that shrinks meanwhile leaves the list scrolled on return.
                        readonly property bool shown: home.featured !== null
                                                      && home.featured.status !== TemplateListModel.Error

                        width: parent.width
                        visible: shown
                        height: shown ? featuredTitle.implicitHeight + 12 : 0

                        ThemeText {
                            id: featuredTitle

                            x: page.columnX
                            text: "精品试听"
                            textFormat: Text.PlainText
                            font: Theme.titleMedium
                            color: Theme.onSurface
                        }
                    }
                }

                delegate: TemplateListItem {
                    required templateValue

                    x: page.columnX
                    width: page.columnWidth
                    makeEnabled: true
                    onMake: chosen => home.make(chosen)
                }

                footer: Item {
                    width: list.width
                    height: footerContent.height + 16

                    Loader {
                        id: footerContent

                        width: parent.width
                        sourceComponent: {
                            if (!home.featured || home.featured.status === TemplateListModel.Error)
                                return null;
                            if (home.featured.status === TemplateListModel.Loading)
                                return featuredSkeleton;
                            return home.featured.isEmpty ? featuredEmpty : featuredFooter;
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "homeBand"
            z: 1
            anchors.left: parent.left
            anchors.right: parent.right
            height: 100
            color: Theme.primary
            opacity: home.topBarOpacity
            visible: home.topBarOpacity > 0
        }
    }

    Component {
        id: featuredSkeleton

        Column {
            spacing: 12

            Repeater {
                model: 8

                TemplateCardSkeleton {
                    x: page.columnX
                    width: page.columnWidth
                }
            }
        }
    }

    Component {
        id: featuredEmpty

        Item {
            height: 200

            ThemeText {
                anchors.centerIn: parent
                text: "暂无精品试听"
                textFormat: Text.PlainText
                font: Theme.bodyMedium
                color: Theme.onSurfaceVariant
            }
        }
    }

    Component {
        id: featuredFooter

        PaginatorFooter {
            isLoadingMore: home.featured.isLoadingMore
            hasMore: home.featured.hasMore
        }
    }

    // The carousel, B px high, in a box `bannerOverlap` px shorter: the category card is drawn over
    // the rest, so the dots go above the part it covers.
    Component {
        id: bannerSection

        Item {
            width: parent ? parent.width : 0
            height: Math.max(page.bannerHeight - page.bannerOverlap, 0)

            SkeletonBox {
                width: page.width
                height: page.bannerHeight
                visible: home.bannerStatus === HomePageState.Loading
            }

            Carousel {
                objectName: "homeBanners"
                width: page.width
                height: page.bannerHeight
                dotsMargin: page.bannerOverlap - page.headerGap + 10
                coveredFoot: page.bannerOverlap - page.headerGap
                visible: home.bannerStatus === HomePageState.Loaded && home.bannerImages.length > 0
                model: home.bannerImages
                // A banner opens on a click, Enter or Space.
                onActivated: index => home.tapBanner(index)
                delegate: Item {
                    id: banner

                    required property string modelData
                    required property int index

                    width: PathView.view.width
                    height: PathView.view.height

                    Rectangle {
                        anchors.fill: parent
                        color: Theme.surfaceContainer
                    }
                    Image {
                        anchors.fill: parent
                        source: banner.modelData
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize.width: width
                        sourceSize.height: height
                    }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
        }
    }

    // The card of category pages: 3 rows of 4 to 8 columns a page, the pages swiped sideways.
    Component {
        id: categoryGrid

        Rectangle {
            id: grid

            objectName: "homeCategoryCard"
            width: parent ? parent.width : 0
            readonly property bool loading: home.categoryStatus === HomePageState.Loading
            readonly property real innerWidth: width - 24
            readonly property int columns: home.gridColumns(innerWidth)
            readonly property int pageCount: loading ? 1 : home.categories.length >= 0 && home.gridPageCount(columns)
            property int currentPage: 0

            readonly property bool shown: loading || home.categories.length > 0

            visible: shown
            height: shown ? gridColumn.implicitHeight + 24 : 0
            radius: 10
            color: Theme.dark ? Theme.surfaceContainerLow : Theme.surfaceContainerLowest
            border.width: Theme.dark ? 0 : 1
            border.color: Theme.outline

            onPageCountChanged: currentPage = home.clampedPage(currentPage, pageCount)

            Column {
                id: gridColumn

                x: 12
                y: 12
                width: grid.innerWidth
                spacing: 0

                ThemeText {
                    text: "行业模板"
                    textFormat: Text.PlainText
                    font: Theme.titleMedium
                    color: Theme.onSurface
                }
                Item {
                    width: 1
                    height: 10
                }

                ListView {
                    id: pager

                    objectName: "homeCategoryPager"
                    width: parent.width
                    height: 78 * (grid.loading ? Math.min(3, Math.ceil(12 / grid.columns))
                                               : home.categories && home.gridRowCount(grid.columns))
                    orientation: ListView.Horizontal
                    snapMode: ListView.SnapOneItem
                    highlightRangeMode: ListView.StrictlyEnforceRange
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // The arrows are no page turns: turning moved the focus onto no category (no
                    // ring, Enter dead, the next Tab past page 2). Tab turns the page with the
                    // category it reaches.
                    keyNavigationEnabled: false
                    model: grid.pageCount
                    currentIndex: grid.currentPage
                    onCurrentIndexChanged: grid.currentPage = currentIndex
                    onContentXChanged: paginator.reportScroll(pager, true)

                    // A focus scope: turning the page focuses the new current page, which then
                    // hands the focus on to the category the keyboard moved to (with the reason
                    // it came with, so the outline stays) instead of taking it for itself.
                    delegate: FocusScope {
                        id: gridPage

                        required property int index

                        width: pager.width
                        height: pager.height

                        Grid {
                            anchors.fill: parent
                            columns: grid.columns

                            Repeater {
                                // Read `categories` so the page follows a new list.
                                model: grid.loading ? 12 : home.categories && home.categoriesOnPage(gridPage.index, grid.columns)

                                AbstractButton {
                                    id: item

                                    required property var modelData
                                    readonly property bool skeleton: grid.loading
                                    readonly property var category: skeleton ? ({
                                            "id": "",
                                            "name": "分类名称",
                                            "imageUrl": ""
                                        }) : modelData

                                    objectName: skeleton ? "" : "homeCategory"
                                    width: gridPage.width / grid.columns
                                    height: 78
                                    enabled: !skeleton
                                    hoverEnabled: true
                                    focusPolicy: skeleton ? Qt.NoFocus : Qt.StrongFocus
                                    onClicked: home.openCategory(item.category.id)
                                    // The pager shows the page of a category the keyboard moved to.
                                    onActiveFocusChanged: if (activeFocus) grid.currentPage = gridPage.index

                                    background: Rectangle {
                                        radius: 8
                                        color: Theme.onSurface
                                        opacity: item.pressed ? 0.1 : item.hovered ? 0.05 : 0
                                    }

                                    HoverHandler {
                                        enabled: !item.skeleton
                                        cursorShape: Qt.PointingHandCursor
                                    }

                                    // Inside the cell: the pager clips what lies beyond its edges.
                                    FocusRing {
                                        margin: 0
                                    }

                                    contentItem: Item {
                                    Column {
                                        anchors.centerIn: parent
                                        width: parent.width
                                        spacing: 6

                                        Item {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            width: 40
                                            height: 40

                                            SkeletonBox {
                                                anchors.fill: parent
                                                circle: true
                                                visible: item.skeleton
                                            }
                                            Image {
                                                anchors.fill: parent
                                                visible: !item.skeleton && item.category.imageUrl !== ""
                                                source: item.skeleton ? "" : item.category.imageUrl
                                                fillMode: Image.PreserveAspectFit
                                                asynchronous: true
                                                sourceSize.width: 80
                                                sourceSize.height: 80
                                            }
                                            SvgIcon {
                                                anchors.centerIn: parent
                                                width: 28
                                                height: 28
                                                visible: !item.skeleton && item.category.imageUrl === ""
                                                source: "qrc:/assets/svgs/ic_template_category.svg"
                                                color: Theme.primary
                                            }
                                        }
                                        ThemeText {
                                            width: parent.width
                                            horizontalAlignment: Text.AlignHCenter
                                            visible: !item.skeleton
                                            text: item.category.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font: Theme.bodySmall
                                            color: Theme.onSurface
                                        }
                                        SkeletonBox {
                                            anchors.horizontalCenter: parent.horizontalCenter
                                            visible: item.skeleton
                                            width: 44
                                            height: 12
                                        }
                                    }
                                    }
                                }
                            }
                        }
                    }
                }

                Item {
                    width: 1
                    height: 8
                    visible: grid.pageCount > 1
                }
                PageDots {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: grid.pageCount > 1
                    count: grid.pageCount
                    currentIndex: grid.currentPage
                }
            }
        }
    }
}
