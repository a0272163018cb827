import QtQuick
import Miravo

// Text in one of the theme's text styles. QFont carries no line height, so the styles' rule
// (a line is 1.4 times the size) lives here, in one place: every text set in a Theme style is a
// ThemeText.
Text {
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.lineHeightOf(font.pixelSize)
}
