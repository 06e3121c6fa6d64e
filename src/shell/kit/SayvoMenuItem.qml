import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One line of a SayvoMenu: its label, a check mark when checkable and checked, a rounded
// highlight under the pointer or the keyboard; destructive ones in red.
MenuItem {
    id: item
    property bool destructive: false

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    font: Typography.ui(13, Typography.Regular)

    indicator: null
    arrow: null
    contentItem: Item {
        readonly property real inset: item.checkable ? 19 : 0
        implicitWidth: inset + label.implicitWidth
        implicitHeight: label.implicitHeight
        SayvoIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: item.checkable
            name: "checkmark"
            size: 11
            color: Colors.accent
            opacity: item.checked ? 1 : 0
        }
        KitText {
            id: label
            x: parent.inset
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x
            text: item.text
            font: item.font
            color: !item.enabled ? Colors.inkFaint : item.destructive ? Colors.failureRed : Colors.ink
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }
    background: Rectangle {
        implicitWidth: 160
        radius: 6
        color: item.highlighted ? Colors.surface : "transparent"
    }
}
