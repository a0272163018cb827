import QtQuick

// The item whose `layer.effect` this is, cut to its rectangle with corners rounded by `radius`
// (half the side: a circle). A shader compiled with the application: Qt Quick's software
// renderer runs no shaders and would draw nothing, so pictures take it through RoundedImage,
// which shows them square there.
ShaderEffect {
    property real radius: 0
    readonly property size itemSize: Qt.size(width, height)

    fragmentShader: "qrc:/shaders/rounded_mask.frag.qsb"
}
