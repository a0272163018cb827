import QtQuick
import Miravo

// A mainland mobile number: the prefix "+86  |", digits only, at most eleven.
AppTextField {
    id: field

    leftPadding: prefix.implicitWidth + 20
    maximumLength: 11
    inputMethodHints: Qt.ImhDialableCharactersOnly
    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,11}/ }

    ThemeText {
        id: prefix

        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: "+86  |"
        font: Theme.bodyMedium
        color: Theme.onSurface
    }
}
