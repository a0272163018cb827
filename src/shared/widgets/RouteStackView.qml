import QtQuick
import QtQuick.Controls.Basic

// A page stack that animates each change the way the route of the moving page asks:
// "slideRight" and "slideBottom" slide the page in (and out again on pop) over the page below
// in 300 ms with an ease-in-out curve, "fade" fades it, "none" changes at once.
StackView {
    id: view

    // The transition of the change under way; set just before the change.
    property string transitionKind: "none"

    // Ease-in-out as a cubic Bézier (0.42, 0, 0.58, 1).
    readonly property var easeInOut: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
    readonly property int duration: 300

    // The page below stays in place and visible while the moving page animates over it, whole:
    // a change that cuts its own entry short (a push while the shell still fades in) leaves it at
    // rest, not half faded or half slid.
    readonly property Transition hold: Transition {
        PropertyAction { property: "opacity"; value: 1 }
        PropertyAction { property: "x"; value: 0 }
        PropertyAction { property: "y"; value: 0 }
        PauseAnimation { duration: view.duration }
    }
    readonly property Transition slideInRight: Transition {
        NumberAnimation {
            property: "x"; from: view.width; to: 0
            duration: view.duration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInOut
        }
    }
    readonly property Transition slideOutRight: Transition {
        NumberAnimation {
            property: "x"; from: 0; to: view.width
            duration: view.duration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInOut
        }
    }
    readonly property Transition slideInBottom: Transition {
        NumberAnimation {
            property: "y"; from: view.height; to: 0
            duration: view.duration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInOut
        }
    }
    readonly property Transition slideOutBottom: Transition {
        NumberAnimation {
            property: "y"; from: 0; to: view.height
            duration: view.duration; easing.type: Easing.Bezier; easing.bezierCurve: view.easeInOut
        }
    }
    readonly property Transition fadeIn: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: view.duration }
    }
    readonly property Transition fadeOut: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: view.duration }
    }

    function enterTransition() {
        switch (transitionKind) {
        case "slideBottom": return slideInBottom
        case "fade": return fadeIn
        default: return slideInRight
        }
    }
    function exitTransition() {
        switch (transitionKind) {
        case "slideBottom": return slideOutBottom
        case "fade": return fadeOut
        default: return slideOutRight
        }
    }

    pushEnter: enterTransition()
    pushExit: hold
    replaceEnter: enterTransition()
    replaceExit: hold
    popEnter: hold
    popExit: exitTransition()

    function operationFor(kind) {
        transitionKind = kind
        return kind === "none" ? StackView.Immediate : StackView.Transition
    }

    // [source, properties, source, properties, ...] as push and replace take them.
    function itemsOf(pages) {
        let items = []
        for (let i = 0; i < pages.length; ++i)
            items.push(pages[i].source, pages[i].properties)
        return items
    }

    // Mirrors one change of a router stack: the first `kept` pages stay, `removed` go and
    // `added` come, bottom to top.
    function applyChange(kept, removed, added) {
        if (added.length === 0) {
            const operation = operationFor(removed[removed.length - 1].transition)
            if (kept > 0)
                pop(get(kept - 1), operation)
            else
                clear(operation)
            return
        }
        const operation = operationFor(added[added.length - 1].transition)
        if (kept === 0 && depth > 0) {
            replace(null, itemsOf(added), operation)
            return
        }
        if (removed.length > 0)
            pop(get(kept - 1), StackView.Immediate)
        push(itemsOf(added), operation)
    }

    // Starts with the pages a stack already has.
    function showPages(pages) {
        clear(StackView.Immediate)
        if (pages.length > 0)
            push(itemsOf(pages), StackView.Immediate)
    }
}
