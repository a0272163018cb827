import QtQuick
import Miravo

// A picture with its corners rounded by `radius` (half the side: a circle), through RoundedMask.
// Qt Quick's software renderer runs no shaders, so the mask would draw nothing: there the picture
// shows square instead.
Image {
    id: image

    property real radius: 0

    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: RoundedMask { radius: image.radius }
}
