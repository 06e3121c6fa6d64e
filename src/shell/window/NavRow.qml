import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One navigation row of the sidebar; its key (Ctrl with the section's digit) runs the same
// action as a click.
KitButton {
    id: row
    focusRadius: 9
    property int item
    property string title
    property string symbol
    property string shortcut
    readonly property bool selected: Content.selection === item

    hoverEnabled: true
    topPadding: 8
    bottomPadding: 8
    leftPadding: 10
    rightPadding: 10
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.selected: selected

    contentItem: Row {
        spacing: 11
        Item {
            width: 18
            height: label.height
            SayvoIcon {
                anchors.centerIn: parent
                name: row.symbol
                size: 16
                color: row.selected ? Colors.accent : Colors.slate
            }
        }
        KitText {
            id: label
            text: row.title
            font: Typography.ui(14, row.selected ? Typography.Semibold : Typography.Medium)
            color: row.selected ? Colors.accent : Colors.slate
        }
    }
    background: Rectangle {
        radius: 9
        color: row.selected ? Colors.accentWash : (row.hovered ? Colors.surface : "transparent")
    }

    onClicked: Content.select(item)
    Shortcut {
        sequence: row.shortcut
        // Held by the application, not by the item: a window shortcut is blocked while a popup
        // that closes on Escape is open, and the section keys must work over any popover.
        context: Qt.ApplicationShortcut
        enabled: row.Window.active
        onActivated: row.clicked()
    }
}
