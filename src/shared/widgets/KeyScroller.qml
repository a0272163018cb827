import QtQuick

// The scroll keys of a text page or a list: arrows move a line, PageUp/PageDown a screen less a
// line, Home/End to the ends. Give it the Flickable and call `handle(event)` from the key
// handler of the item that has the focus; unhandled keys stay unaccepted. `ensureVisible` and
// `ensureVisibleAcross` bring an item the keyboard reached into view, down or across.
//
//   Flickable { id: flick; focus: true; Keys.onPressed: event => scroller.handle(event) }
//   KeyScroller { id: scroller; flickable: flick }
QtObject {
    id: scroller

    property Flickable flickable: null
    property real lineStep: 40

    function scrollTo(y) {
        const f = scroller.flickable;
        const top = f.originY - f.topMargin;
        const bottom = Math.max(top, f.originY + f.contentHeight + f.bottomMargin - f.height);
        f.cancelFlick();
        f.contentY = Math.max(top, Math.min(bottom, y));
    }

    // Scrolls the least that shows `item` (somewhere in the flickable's content) with `margin` to
    // spare above and below it; `topInset` is the part of the view that a floating bar covers.
    // An item taller than the view shows its top.
    function ensureVisible(item, margin, topInset) {
        const f = scroller.flickable;
        if (!f || !item)
            return;
        const top = item.mapToItem(f.contentItem, 0, 0).y - margin;
        const bottom = top + item.height + 2 * margin;
        if (top < f.contentY + topInset || bottom - top > f.height - topInset)
            scrollTo(top - topInset);
        else if (bottom > f.contentY + f.height)
            scrollTo(bottom - f.height);
    }

    function scrollToX(x) {
        const f = scroller.flickable;
        const left = f.originX - f.leftMargin;
        const right = Math.max(left, f.originX + f.contentWidth + f.rightMargin - f.width);
        f.cancelFlick();
        f.contentX = Math.max(left, Math.min(right, x));
    }

    // The same across, for a row that scrolls sideways: the least that shows `item` whole with
    // `margin` to spare on each side.
    function ensureVisibleAcross(item, margin) {
        const f = scroller.flickable;
        if (!f || !item)
            return;
        const left = item.mapToItem(f.contentItem, 0, 0).x - margin;
        const right = left + item.width + 2 * margin;
        if (left < f.contentX)
            scrollToX(left);
        else if (right > f.contentX + f.width)
            scrollToX(right - f.width);
    }

    function handle(event) {
        const f = scroller.flickable;
        if (!f || (event.modifiers & (Qt.AltModifier | Qt.ControlModifier | Qt.MetaModifier)))
            return;
        const page = Math.max(scroller.lineStep, f.height - scroller.lineStep);
        switch (event.key) {
        case Qt.Key_Up: scrollTo(f.contentY - scroller.lineStep); break;
        case Qt.Key_Down: scrollTo(f.contentY + scroller.lineStep); break;
        case Qt.Key_PageUp: scrollTo(f.contentY - page); break;
        case Qt.Key_PageDown: scrollTo(f.contentY + page); break;
        case Qt.Key_Home: scrollTo(-Infinity); break;
        case Qt.Key_End: scrollTo(Infinity); break;
        default: return;
        }
        event.accepted = true;
    }
}
