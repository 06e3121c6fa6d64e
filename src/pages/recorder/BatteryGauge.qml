import QtQuick
import Sayvo.Shell

// The battery's symbol and its charge, or "Charging".
Row {
    id: gauge
    property string symbol
    property string text
    property bool low: false
    spacing: 6

    // The battery drawn to its symbol's level: a body, a cap and a fill in quarters.
    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 12
        readonly property color tint: gauge.low ? Colors.warning : Colors.inkSoft
        readonly property real level: {
            switch (gauge.symbol) {
            case "battery.0": return 0
            case "battery.25": return 0.25
            case "battery.50": return 0.5
            case "battery.75": return 0.75
            default: return 1
            }
        }
        Rectangle {
            width: 21
            height: 12
            radius: 3
            color: "transparent"
            border.width: 1.2
            border.color: parent.tint
            Rectangle {
                x: 2
                y: 2
                width: (parent.width - 4) * parent.parent.level
                height: parent.height - 4
                radius: 1.5
                color: parent.parent.tint
            }
        }
        Rectangle {
            x: 22
            y: 4
            width: 2
            height: 4
            radius: 1
            color: parent.tint
        }
    }
    KitText {
        anchors.verticalCenter: parent.verticalCenter
        text: gauge.text
        font: Typography.ui(12.5, Typography.Medium)
        color: Colors.inkSoft
    }
}
