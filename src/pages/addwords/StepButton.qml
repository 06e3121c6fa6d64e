import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The round − or + of the amount. Holding it down repeats (the page's model runs the
// repeat on its timers, from pressed to released).
KitButton {
    id: button
    focusRadius: width / 2
    property string symbol

    width: 34
    height: 34
    Accessible.role: Accessible.Button
    Accessible.name: symbol === "plus" ? qsTr("More words") : qsTr("Fewer words")

    contentItem: Item {
        SayvoIcon {
            anchors.centerIn: parent
            name: button.symbol
            size: 13
            color: button.enabled ? Colors.ink : Colors.inkFaint
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.pressed ? Colors.surfaceDim : Colors.surface
        border.width: 1
        border.color: Colors.accentLine
    }
}
