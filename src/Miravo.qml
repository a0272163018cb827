import QtQuick
import QtQuick.Window

// The root window. The router, themes and toast host come with the application frame.
Window {
    id: root
    width: 420
    height: 800
    visible: true
    title: "Miravo"
    color: "white"
}
