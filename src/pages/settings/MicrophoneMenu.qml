import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// A pop-up menu of the microphones: a button showing the chosen item that opens the list,
// the chosen one checked. Items: {text, uid, separator}.
KitButton {
    id: menu
    focusRadius: 8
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
    Keys.onDownPressed: popup.open()
    Keys.onUpPressed: popup.open()

    Popup {
        id: popup
        objectName: "microphonePopup"
        y: menu.height + 4
        x: menu.width - width
        padding: 5
        // Kept inside the window, above the button when there is no room below.
        margins: 8
        // A keyboard menu: the popup takes focus so arrows, Return, Escape and typed letters
        // reach the list, which starts on the chosen item; focus returns to the button after.
        focus: true
        onAboutToShow: list.current = menu.selectedIndex
        onOpened: list.forceActiveFocus()
        onClosed: if (menu.enabled) menu.forceActiveFocus(Qt.TabFocusReason)
        width: Math.max(menu.width, list.implicitWidth + 10)
        background: Rectangle {
            radius: 10
            color: Colors.white
            border.width: 1
            border.color: Colors.accentLine
        }
        contentItem: Column {
            id: list
            // The item the keyboard stands on.
            property int current: -1
            property string typed: ""
            Accessible.role: Accessible.PopupMenu
            Accessible.name: menu.Accessible.name
            focus: true

            function step(from, by) {
                for (let i = from + by; i >= 0 && i < menu.items.length; i += by) {
                    if (!menu.items[i].separator)
                        return i
                }
                return from
            }
            function choose(index) {
                if (index < 0 || index >= menu.items.length || menu.items[index].separator)
                    return
                popup.close()
                menu.chosen(index)
            }
            // Type-ahead: the next item after the current one whose text starts with the
            // letters typed in the last second.
            function seek(text) {
                typed = typeAhead.running ? typed + text : text
                typeAhead.restart()
                const needle = typed.toLowerCase()
                const count = menu.items.length
                const start = typed.length > 1 ? current : current + 1
                for (let n = 0; n < count; ++n) {
                    const i = (((start + n) % count) + count) % count
                    const entry = menu.items[i]
                    if (!entry.separator && entry.text.toLowerCase().startsWith(needle)) {
                        current = i
                        return
                    }
                }
            }
            Timer {
                id: typeAhead
                interval: 1000
            }
            Keys.onDownPressed: current = step(current, 1)
            Keys.onUpPressed: current = step(current, -1)
            Keys.onReturnPressed: choose(current)
            Keys.onEnterPressed: choose(current)
            Keys.onSpacePressed: choose(current)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Home) {
                    current = step(-1, 1)
                    event.accepted = true
                } else if (event.key === Qt.Key_End) {
                    current = step(menu.items.length, -1)
                    event.accepted = true
                } else if (event.text.length === 1 && event.text > " " && !(event.modifiers & Qt.ControlModifier)) {
                    seek(event.text)
                    event.accepted = true
                }
            }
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
                    Accessible.role: isSeparator ? Accessible.Separator : Accessible.MenuItem
                    Accessible.name: isSeparator ? "" : modelData.text
                    Accessible.checkable: !isSeparator
                    Accessible.checked: index === menu.selectedIndex
                    Accessible.selectable: !isSeparator
                    Accessible.selected: index === list.current
                    Accessible.onPressAction: list.choose(index)
                    Rectangle {
                        visible: entry.isSeparator
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Colors.surfaceDim
                    }
                    Rectangle {
                        visible: !entry.isSeparator && (area.containsMouse || entry.index === list.current)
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
