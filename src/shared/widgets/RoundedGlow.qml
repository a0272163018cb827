import QtQuick

// A soft glow of `color` around a rectangle with corners rounded by `radius`, fading out over
// `glowRadius` pixels. The item is the rectangle grown by `glowRadius` on every side. A shader
// compiled with the application.
ShaderEffect {
    property real glowRadius: 0
    property real radius: 0
    property color color: "black"
    readonly property size itemSize: Qt.size(width, height)

    fragmentShader: "qrc:/shaders/rounded_glow.frag.qsb"
}
