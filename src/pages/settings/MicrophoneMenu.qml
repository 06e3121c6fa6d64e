import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// A pop-up menu of the microphones: a button showing the chosen item that opens the list,
// the chosen one checked. Items: {text, uid, separator}.
AbstractButton {
    id: menu
    property var items: []
    property int selectedIndex: 0
    signal chosen(int index)

    readonly property string selectedText: items.length > selectedIndex ? items[selectedIndex].text : ""

    hoverEnabled: true
    implicitWidth: Math.min(280, label.implicitWidth + 13 + 26)
    implicitHeight: 30
    Accessible.role: Accessible.ComboBox
    Accessible.name: qsTr("Microphone")

    background: Rectangle {
        radius: 8
        color: menu.hovered ? Colors.surface : Colors.white
        border.width: 1
        border.color: Colors.accentLine
    }
    contentItem: Item {
        KitText {
            id: label
            x: 13
            width: menu.width - 13 - 26
            anchors.verticalCenter: parent.verticalCenter
            text: menu.selectedText
            elide: Text.ElideRight
            font: Typography.ui(13, Typography.Regular)
        }
        KitText {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "⌄"
            font: Typography.ui(13, Typography.Semibold)
            color: Colors.inkMuted
        }
    }
    onClicked: popup.open()

    Popup {
        id: popup
        objectName: "microphonePopup"
        y: menu.height + 4
        x: menu.width - width
        padding: 5
        width: Math.max(menu.width, list.implicitWidth + 10)
        background: Rectangle {
            radius: 10
            color: Colors.white
            border.width: 1
            border.color: Colors.accentLine
        }
        contentItem: Column {
            id: list
            Repeater {
                model: menu.items
                delegate: Item {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool isSeparator: modelData.separator
                    width: Math.max(list.width, implicitWidth)
                    implicitWidth: isSeparator ? 1 : itemText.implicitWidth + 34 + 12
                    height: isSeparator ? 9 : 28
                    Rectangle {
                        visible: entry.isSeparator
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Colors.surfaceDim
                    }
                    Rectangle {
                        visible: !entry.isSeparator && area.containsMouse
                        anchors.fill: parent
                        radius: 6
                        color: Colors.accentWash
                    }
                    KitText {
                        visible: !entry.isSeparator && entry.index === menu.selectedIndex
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        text: "✓"
                        font: Typography.ui(12, Typography.Semibold)
                        color: Colors.accent
                    }
                    KitText {
                        id: itemText
                        visible: !entry.isSeparator
                        x: 30
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.modelData.text
                        font: Typography.ui(13, Typography.Regular)
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        enabled: !entry.isSeparator
                        hoverEnabled: true
                        onClicked: {
                            popup.close()
                            menu.chosen(entry.index)
                        }
                    }
                }
            }
        }
    }
}
