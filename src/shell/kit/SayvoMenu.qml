import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The kit's menu: a white card with rounded corners and a soft border, kept 8 px inside the
// window. Its items are SayvoMenuItem and SayvoMenuSeparator.
Menu {
    id: menu
    margins: 8
    padding: 6

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 80 } }

    background: Rectangle {
        implicitWidth: 180
        radius: 10
        color: Colors.white
        border.width: 1
        border.color: Colors.accentLine
    }
}
