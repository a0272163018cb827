import QtQuick

// `source` (a texture provider: an image or a ShaderEffectSource) blurred with a Gaussian of
// standard deviation `deviation` (pixels; the kernel reaches 15 pixels, so up to 5), a pass
// along each axis of a shader compiled with the application.
Item {
    id: blur

    property var source: null
    property real deviation: 0.01

    ShaderEffect {
        id: horizontal

        readonly property var source: blur.source
        readonly property vector2d texelStep: Qt.vector2d(1 / Math.max(1, width), 0)
        readonly property real deviation: blur.deviation

        anchors.fill: parent
        fragmentShader: "qrc:/shaders/gaussian_blur.frag.qsb"
    }

    ShaderEffect {
        readonly property var source: ShaderEffectSource {
            sourceItem: horizontal
            hideSource: true
        }
        readonly property vector2d texelStep: Qt.vector2d(0, 1 / Math.max(1, height))
        readonly property real deviation: blur.deviation

        anchors.fill: parent
        fragmentShader: "qrc:/shaders/gaussian_blur.frag.qsb"
    }
}
