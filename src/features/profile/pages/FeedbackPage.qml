import QtQuick
import QtQuick.Controls.Basic
import Miravo

// 意见反馈: a text area and 提交.
Page {
    id: page

    property var args: ({})

    background: Rectangle { color: Theme.background }

    FeedbackPageState {
        id: feedbackState

        onFocusReleased: page.forceActiveFocus()
    }

    header: AppBar {
        title: "意见反馈"
    }

    // The keys go to the text at once.
    Component.onCompleted: area.forceActiveFocus()
    StackView.onActivated: area.forceActiveFocus()

    Column {
        // The user's text keeps the measure of running text.
        readonly property real columnWidth: Theme.columnWidth(page.width, 32, Theme.textMeasure)

        x: (page.width - columnWidth) / 2
        y: 16
        width: columnWidth
        spacing: 24

        Rectangle {
            width: parent.width
            // Ten lines of body text.
            height: area.font.pixelSize * 1.5 * 10 + area.topPadding + area.bottomPadding
            radius: 8
            color: Theme.surfaceContainer
            border.width: area.activeFocus ? 1.5 : 1
            border.color: area.activeFocus ? Theme.textFieldFocusedBorder : Theme.textFieldBorder

            ScrollView {
                anchors.fill: parent

                AppTextArea {
                    id: area

                    objectName: "feedbackText"
                    text: feedbackState.text
                    onTextChanged: feedbackState.text = text
                    selectionColor: Theme.selectionColor
                    padding: 12
                    background: Item {}
                    hint: "您可以在此处填写您的意见或建议，我们会尽快做出反馈，同时您也可以直接加客服微信，我们会尽力做到秒回您的问题，并为您提供一对一的服务"
                }
            }
        }

        PrimaryButton {
            objectName: "feedbackSubmit"
            width: parent.width
            text: "提交"
            onClicked: feedbackState.submit()
        }
    }
}
