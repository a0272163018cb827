import QtQuick
import Miravo

// Text in one of the theme's text styles. QFont carries no line height, so the styles' rule
// (a line is 1.4 times the size) lives here, in one place: every text set in a Theme style is a
// ThemeText.
// Plain by default: most of what the app shows it did not write (names, texts, messages of the
// user, the service, the loudspeaker), and Qt's guess at rich text would read their tags (and
// fetch their pictures). A text the app marks up itself says so with its own textFormat.
Text {
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.lineHeightOf(font.pixelSize)
    textFormat: Text.PlainText
}
