import QtQuick
import Miravo

// A circular progress spinner. While `running` it turns; otherwise it shows an arc of
// `progress` (0 to 1), which the pull-to-refresh header grows as the user pulls.
Item {
    id: spinner

    property real size: 36
    property real strokeWidth: 4
    property color color: Theme.primary
    property bool running: true
    property real progress: 1

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: canvas

        readonly property real sweep: spinner.running ? 0.75 : Math.max(0, Math.min(1, spinner.progress)) * 0.8

        anchors.fill: parent
        onSweepChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (sweep <= 0)
                return;
            const radius = (Math.min(width, height) - spinner.strokeWidth) / 2;
            ctx.lineWidth = spinner.strokeWidth;
            ctx.lineCap = "round";
            ctx.strokeStyle = spinner.color;
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, radius, -Math.PI / 2, -Math.PI / 2 + sweep * 2 * Math.PI, false);
            ctx.stroke();
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }

    onColorChanged: canvas.requestPaint()
    onStrokeWidthChanged: canvas.requestPaint()
}
