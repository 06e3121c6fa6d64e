import QtQuick
import Sayvo.Shell

// The line between list rows: drawn over its row's bottom edge, so the row keeps its size.
// Put it inside the row and pass !isLast.
Rectangle {
    property bool shown: true
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: 1
    visible: shown
    color: Colors.divider
}
