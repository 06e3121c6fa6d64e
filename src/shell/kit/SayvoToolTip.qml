import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The kit's tooltip: a small dark label with rounded corners, kept inside the window with a
// margin, above its item unless told otherwise. Shown after a short rest of the pointer.
ToolTip {
    id: tip
    // Above the item by default, so a tooltip never covers what lies just below the pointer.
    y: -implicitHeight - 6
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    margins: 8
    delay: 500
    leftPadding: 8
    rightPadding: 8
    topPadding: 5
    bottomPadding: 5
    // Long texts wrap at a readable width instead of running past the window.
    implicitWidth: Math.min(340, implicitContentWidth + leftPadding + rightPadding)

    contentItem: KitText {
        text: tip.text
        font: Typography.ui(12, Typography.Medium)
        color: Colors.white
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 6
        color: Colors.ink
        opacity: 0.94
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
}
