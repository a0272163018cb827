import QtQuick

// Tab and Backtab move on from a multi-line text to the next or previous control instead of
// typing a tab into it. Call `handle(event)` from the text's key handler; other keys stay
// unaccepted.
//
//   TextArea { id: area; Keys.onPressed: event => tabKeys.handle(event) }
//   TextTabKeys { id: tabKeys; text: area }
QtObject {
    id: tabKeys

    property Item text: null

    function handle(event) {
        if (!tabKeys.text || (event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab))
            return;
        const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier);
        const next = tabKeys.text.nextItemInFocusChain(forward);
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
        event.accepted = true;
    }
}
