import QtQuick
import Miravo

// One open dialog: the barrier over the page, the blurred (or dimmed) backdrop and the dialog's
// content, fading in and out together.
FocusScope {
    id: dialogLayer

    required property DialogRequest request
    property Item backdrop: null
    // 0 closed, 1 open.
    property real progress: 0
    readonly property int duration: request.blurred ? 250 : 150

    // What had the keyboard's focus when the dialog opened, and whether the keyboard had put it
    // there: it gets the focus back when the dialog closes.
    readonly property KeptFocus previousFocus: KeptFocus {}

    signal closing()
    signal exited()

    visible: !request.covered
    // A closing dialog lets input and focus go to what is below while it fades out.
    enabled: request.open
    onVisibleChanged: if (visible && request.open) forceActiveFocus()

    Component.onCompleted: {
        previousFocus.keep(Window.activeFocusItem);
        content.setSource(request.component, Object.assign({ request: request }, request.args));
        forceActiveFocus();
        enter.start();
    }

    NumberAnimation {
        id: enter

        target: dialogLayer
        property: "progress"
        to: 1
        duration: dialogLayer.duration
    }

    NumberAnimation {
        id: leave

        target: dialogLayer
        property: "progress"
        to: 0
        duration: dialogLayer.duration
        onFinished: dialogLayer.exited()
    }

    Connections {
        target: dialogLayer.request

        function onFinished() {
            enter.stop();
            leave.start();
            dialogLayer.closing();
        }
    }

    // Backdrop blurred with a sigma growing to 5; left out where shaders cannot run (the software
    // renderer would still copy the backdrop every frame for a blur it never draws).
    Loader {
        active: dialogLayer.request.blurred && dialogLayer.backdrop !== null
                && GraphicsInfo.api !== GraphicsInfo.Software
        anchors.fill: parent

        sourceComponent: BackdropBlur {
            deviation: Math.max(0.01, 5 * dialogLayer.progress)
            source: ShaderEffectSource {
                sourceItem: dialogLayer.backdrop
                hideSource: false
                live: true
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: dialogLayer.request.blurred ? Theme.scrim : Qt.rgba(0, 0, 0, 0.54)
        opacity: dialogLayer.progress
    }

    // Nothing behind a dialog takes input; a tap outside does nothing.
    MouseArea {
        objectName: "outsideDialog"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: mouse => {
            if (mouse.button === Qt.BackButton)
                dialogLayer.request.back();
        }
        onWheel: wheel => wheel.accepted = true
    }

    Loader {
        id: content

        anchors.fill: parent
        opacity: dialogLayer.progress
        focus: true
    }

    // Back requests reach the dialog through the router; these keys serve when it has focus.
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back
                || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            dialogLayer.request.back();
            event.accepted = true;
        }
    }
}
