import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Miravo

// The template search over all categories: the field in the bar, and below it the hint, the
// skeleton, "未找到相关模板", the search's failure or the results with the keyword marked.
Page {
    id: page

    property var args: ({})

    background: Rectangle {
        color: Theme.surface
    }

    TemplateSearchPageState {
        id: searchState
    }

    // Later, when the page may already have closed again.
    Component.onCompleted: Later.call(page, () => {
        if (field)
            field.forceActiveFocus();
    })

    header: Rectangle {
        implicitHeight: 54
        color: Theme.primary

        // Over the list's column on a wide window, the cancel button at its right end.
        RowLayout {
            x: Math.max(12, (parent.width - width) / 2)
            width: Theme.columnWidth(parent.width, 16)
            height: parent.height
            spacing: 4

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 36
                radius: 18
                color: Theme.surface

                SvgIcon {
                    id: searchIcon

                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/assets/svgs/ic_search_white.svg"
                    color: Theme.onSurfaceVariant
                }

                TextField {
                    id: field

                    objectName: "templateSearchField"
                    anchors.left: searchIcon.right
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 6
                    anchors.rightMargin: 12
                    placeholderText: "搜索模板"
                    placeholderTextColor: Theme.textFieldHint
                    color: Theme.onSurface
                    font.pixelSize: 14
                    font.family: Theme.bodyMedium.family
                    background: Item {}
                    selectByMouse: true
                    persistentSelection: true
                    onTextChanged: searchState.keyword = text
                    Keys.onEscapePressed: searchState.cancel()

                    TextContextMenu {}
                }
            }

            ToolButton {
                objectName: "templateSearchCancel"
                onClicked: searchState.cancel()
                contentItem: ThemeText {
                    text: "取消"
                    textFormat: Text.PlainText
                    font: Theme.bodyLarge
                    color: Theme.onPrimary
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Item {}
            }
        }
    }

    component Hint: Column {
        property string text

        anchors.centerIn: parent
        spacing: 12

        SvgIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            opacity: 0.5
            source: "qrc:/assets/svgs/ic_search_white.svg"
            color: Theme.onSurfaceVariant
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: parent.text
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.family: Theme.bodyLarge.family
            color: Theme.onSurfaceVariant
        }
    }

    Hint {
        visible: searchState.view === TemplateSearchPageState.Hint
        text: "输入关键词搜索模板"
    }

    Hint {
        visible: searchState.view === TemplateSearchPageState.NotFound
        text: "未找到相关模板"
    }

    Hint {
        objectName: "templateSearchFailed"
        visible: searchState.view === TemplateSearchPageState.Failed
        text: "搜索失败: " + searchState.errorMessage
    }

    Flickable {
        objectName: "templateSearchSkeleton"
        anchors.fill: parent
        visible: searchState.view === TemplateSearchPageState.Skeleton
        interactive: false
        contentHeight: skeletons.height

        TemplateSkeletonList {
            id: skeletons

            width: Theme.columnWidth(parent.width, 0, Theme.listWidth + 20)
            x: (parent.width - width) / 2
        }
    }

    TemplateList {
        objectName: "templateSearchResults"
        anchors.fill: parent
        visible: searchState.view === TemplateSearchPageState.Results
        list: searchState.results
        keyword: searchState.keyword
        reloadable: false
        onMake: chosen => searchState.make(chosen)
    }
}
