import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// A text field with the kit's look: white, a thin accent-line border that thickens into a
// translucent accent ring while the field has focus.
TextField {
    id: field
    property real cornerRadius: 10
    // Callers that track focus themselves may drive the ring; by default it follows focus.
    property bool focusedLook: activeFocus

    leftPadding: 13
    rightPadding: 13
    topPadding: 10
    bottomPadding: 10
    font: Typography.ui(14, Typography.Regular)
    color: Colors.ink
    placeholderTextColor: Colors.inkFaint
    selectionColor: Colors.accentLine
    selectedTextColor: Colors.ink

    background: Rectangle {
        radius: field.cornerRadius
        color: Colors.white
        border.width: field.focusedLook ? 1.5 : 1
        border.color: field.focusedLook ? Colors.focusRing : Colors.accentLine
        Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on border.color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
    }
}
