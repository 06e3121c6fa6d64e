import QtQuick
import QtQuick.Layouts
import Sayvo.Shell

// The signed-in sidebar: brand mark, the five navigation rows, and at the bottom the
// recorder card and the word balance. Each appearance refreshes the account.
Rectangle {
    id: sidebar
    objectName: "sidebar"
    width: 216
    color: Colors.canvas

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 22
        spacing: 0

        BrandMark {
            Layout.topMargin: 58
            Layout.leftMargin: 8
            Layout.rightMargin: 8
        }
        Column {
            objectName: "navigationRows"
            Layout.topMargin: 30
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: Content.navigationRows
                delegate: NavRow {
                    required property var modelData
                    width: parent.width
                    item: modelData.item
                    title: modelData.title
                    symbol: modelData.symbol
                    shortcut: modelData.shortcut
                }
            }
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 24
        }
        RecorderSidebarCard {
            Layout.fillWidth: true
            Layout.bottomMargin: 14
        }
        WordsBalanceButton {
            Layout.fillWidth: true
        }
    }

    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Colors.surfaceDim
    }

    Component.onCompleted: Content.sidebarShown()
    Component.onDestruction: Content.sidebarHidden()
}
