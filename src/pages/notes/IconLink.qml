import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// A plain text button with its symbol before the title, in the accent colour unless tinted.
KitButton {
    id: link
    property string symbol
    property color tint: Kit.linkText(enabled)
    property real fontSize: 13
    property int weight: Typography.Medium

    padding: 0
    hoverEnabled: true
    opacity: pressed ? 0.6 : 1
    implicitWidth: parts.implicitWidth
    implicitHeight: parts.implicitHeight
    Accessible.name: text

    contentItem: Row {
        id: parts
        spacing: 5
        SayvoIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: link.symbol
            size: link.fontSize - 1
            color: link.tint
        }
        KitText {
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            font: Typography.ui(link.fontSize, link.weight)
            color: link.tint
        }
    }
    background: null
}
