import QtQuick
import QtQuick.Templates as T
import Miravo

// The container of every paged list. It shows the list, or in its place the loading, error or
// empty view; asks the list for its next page when the user scrolls near the end; and adds
// pull-to-refresh. The list itself is the child (a ListView or other Flickable filling the
// Paginator); the page binds the list's flags and gives the list's PagingSource as `source`.
//
// Nested scrollables inside the list (a horizontal pager in a header) report their scrolling
// with `reportScroll(flickable, horizontal)`, so swiping them to their end also loads more.
Item {
    id: root

    property bool isLoading: false
    property bool isEmpty: false
    property string errorText: ""
    // A PagingSource (the list's state holder); without one there are no gestures.
    property QtObject source: null
    property real threshold: 100
    // Replaces the default empty view.
    property Component emptyDelegate: null
    property color refreshColor: Theme.primary
    property color refreshBackgroundColor: Theme.surfaceContainerLowest
    // Where the pull-to-refresh header rests on the list (pages with a floating bar move it down).
    property real edgeOffset: 0
    // The list's Flickable; the first Flickable child when not set.
    property Flickable flickable: null

    readonly property bool isLoadingMore: paginator.isLoadingMore
    readonly property int view: paginator.view

    default property alias content: listHolder.data

    function reportScroll(f, horizontal) {
        if (!f)
            return;
        if (horizontal)
            paginator.scrolled(f.contentX - f.originX + f.leftMargin,
                               f.contentWidth + f.leftMargin + f.rightMargin - f.width);
        else
            paginator.scrolled(f.contentY - f.originY + f.topMargin,
                               f.contentHeight + f.topMargin + f.bottomMargin - f.height);
    }

    // The list's lengths along its axis, after every change of its content or of its view: a
    // first page, or a window that grew, that leaves the view unfilled asks for the next page.
    function measure() {
        const f = root.listFlickable;
        if (!f)
            return;
        if (f instanceof ListView && f.orientation === ListView.Horizontal)
            paginator.measured(f.contentX - f.originX + f.leftMargin, f.contentWidth + f.leftMargin + f.rightMargin,
                               f.width);
        else
            paginator.measured(f.contentY - f.originY + f.topMargin, f.contentHeight + f.topMargin + f.bottomMargin,
                               f.height);
    }

    function firstFlickable() {
        for (let i = 0; i < listHolder.children.length; ++i) {
            const child = listHolder.children[i];
            if (child instanceof Flickable)
                return child;
        }
        return null;
    }

    readonly property Flickable listFlickable: flickable ? flickable : firstFlickable()

    // The scroll keys move the list while the focus is in the paginator (its page gives it the
    // focus; a click on the list takes it there).
    focus: true
    // F5 refreshes like a pull.
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F5 && paginator.refreshable) {
            paginator.refresh();
            event.accepted = true;
            return;
        }
        keyScroller.handle(event);
        if (event.accepted)
            root.keyboardItem = null;
    }

    // A list view here has no arrow keys of its own: its rows are reached by Tab and the arrows
    // scroll (below). Its own would move its current row, which takes the focus out of the
    // control in a row, leaving no focus ring.
    Binding {
        when: root.listFlickable instanceof ListView
        target: root.listFlickable
        property: "keyNavigationEnabled"
        value: false
    }

    // A list that stops at its top could never be pulled down: while the list can refresh, it is
    // dragged past its bounds instead (a flick still stops at them). Its own setting is noted once
    // per list, before the binding below changes it.
    property int listBounds: -1
    property Flickable boundsNotedOf: null
    function noteListBounds() {
        if (listFlickable === boundsNotedOf)
            return;
        boundsNotedOf = listFlickable;
        listBounds = listFlickable ? listFlickable.boundsBehavior : -1;
    }
    onListFlickableChanged: noteListBounds()
    Component.onCompleted: noteListBounds()
    Binding {
        when: paginator.refreshable && root.listBounds === Flickable.StopAtBounds
        target: root.listFlickable
        property: "boundsBehavior"
        value: Flickable.DragOverBounds
    }

    KeyScroller {
        id: keyScroller
        flickable: paginator.view === PaginatorState.List ? root.listFlickable : null
    }

    // A control of the list that the keyboard moved to (it shows its focus ring) scrolls into
    // view with a line to spare on either side: the row next to it is then on screen, so the
    // list has made it, and with the rows in their laid-out order the next Tab or Backtab goes
    // on into it.
    function isInList(item) {
        const content = root.listFlickable ? root.listFlickable.contentItem : null;
        for (let up = item; up; up = up.parent) {
            if (up === content)
                return true;
        }
        return false;
    }
    // A row the list is still building is not drawn yet, nor in its place: the keyboard goes on
    // past it (and past its like) the way it came, as if it were not there. Once placed, it takes
    // its turn.
    function passUnplacedRows(item) {
        const forward = item.focusReason !== Qt.BacktabFocusReason;
        let next = item;
        do {
            next = next.nextItemInFocusChain(forward);
        } while (next && next !== item && root.isInList(next) && !paginator.isInPlacedRows(next, root));
        if (next && next !== item)
            next.forceActiveFocus(item.focusReason);
    }
    Connections {
        target: root.Window.window

        function onActiveFocusItemChanged() {
            const item = root.Window.activeFocusItem as T.Control;
            if (!item || !item.visualFocus || !root.isInList(item))
                return;
            if (!paginator.isInPlacedRows(item, root)) {
                root.passUnplacedRows(item);
                return;
            }
            root.keyboardItem = item;
            keyScroller.ensureVisible(item, keyScroller.lineStep, root.edgeOffset);
            paginator.keepTabOrder(item, root);
        }
    }
    // Rows that change height after the keyboard reached a control (a name or a picture that
    // arrives, a page inserted above) move it: while it keeps the focus ring, it is brought back
    // into view once the list has laid out the change, until the user scrolls the list themselves.
    property Item keyboardItem: null
    function keepKeyboardItemInView() {
        const item = root.keyboardItem as T.Control;
        if (!item || !item.activeFocus || !item.visualFocus || !root.isInList(item)) {
            root.keyboardItem = null;
            return;
        }
        keyScroller.ensureVisible(item, keyScroller.lineStep, root.edgeOffset);
    }

    // Above the list, watching only (a passive grab): the list and its rows still get the click.
    Item {
        anchors.fill: parent
        z: 1
        visible: listHolder.visible

        PointHandler {
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onActiveChanged: if (active && !root.activeFocus) root.forceActiveFocus()
        }
    }

    PaginatorState {
        id: paginator

        isLoading: root.isLoading
        isEmpty: root.isEmpty
        errorText: root.errorText
        source: root.source
        threshold: root.threshold
    }

    Item {
        id: listHolder

        anchors.fill: parent
        visible: paginator.view === PaginatorState.List
    }

    Connections {
        target: root.listFlickable

        function onContentYChanged() {
            root.reportScroll(root.listFlickable, false);
        }
        function onContentXChanged() {
            root.reportScroll(root.listFlickable, true);
        }
        // Measured once the change has gone round: a page asked for from inside the change
        // would change the flags the list's own bindings are being evaluated from (its footer).
        function onContentHeightChanged() {
            Later.call(root, root.measure);
            if (root.keyboardItem)
                Later.call(root, root.keepKeyboardItemInView);
        }
        // The user scrolled it themselves: what they look at stays.
        function onMovementStarted() {
            root.keyboardItem = null;
        }
        function onOriginYChanged() {
            if (root.keyboardItem)
                Later.call(root, root.keepKeyboardItemInView);
        }
        function onContentWidthChanged() {
            Later.call(root, root.measure);
        }
        function onHeightChanged() {
            Later.call(root, root.measure);
        }
        function onWidthChanged() {
            Later.call(root, root.measure);
        }
    }

    // The list comes on screen: measured once its rows are laid out (a view lays out its model's
    // changes at the next frame), after the change that showed it has gone round.
    function measureLaidOut() {
        const f = root.listFlickable;
        if (paginator.view === PaginatorState.List && f && typeof f.forceLayout === "function")
            f.forceLayout();
        measure();
    }
    onViewChanged: Later.call(root, measureLaidOut)

    PullToRefresh {
        anchors.fill: parent
        visible: paginator.view === PaginatorState.List && paginator.refreshable
        target: root.listFlickable
        refreshing: paginator.isRefreshing
        color: root.refreshColor
        backgroundColor: root.refreshBackgroundColor
        edgeOffset: root.edgeOffset
        onRefreshRequested: paginator.refresh()
    }

    DefaultLoadingIndicator {
        anchors.fill: parent
        visible: paginator.view === PaginatorState.Loading
    }

    // The error and empty views fill the space and can always be dragged, so they can be
    // pulled to refresh although nothing in them scrolls.
    Flickable {
        id: stateView

        anchors.fill: parent
        visible: paginator.view === PaginatorState.Error || paginator.view === PaginatorState.Empty
        interactive: paginator.refreshable
        contentWidth: width
        contentHeight: height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds

        DefaultErrorIndicator {
            width: stateView.width
            height: stateView.height
            visible: paginator.view === PaginatorState.Error
            message: paginator.errorText
            retryEnabled: paginator.refreshable
            onRetry: paginator.refresh()
        }

        DefaultEmptyIndicator {
            width: stateView.width
            height: stateView.height
            visible: paginator.view === PaginatorState.Empty && !root.emptyDelegate
            message: "暂无数据"
        }

        Loader {
            width: stateView.width
            height: stateView.height
            active: paginator.view === PaginatorState.Empty && root.emptyDelegate !== null
            sourceComponent: root.emptyDelegate
        }
    }

    PullToRefresh {
        anchors.fill: parent
        visible: stateView.visible && paginator.refreshable
        target: stateView
        refreshing: paginator.isRefreshing
        color: root.refreshColor
        backgroundColor: root.refreshBackgroundColor
        onRefreshRequested: paginator.refresh()
    }
}
