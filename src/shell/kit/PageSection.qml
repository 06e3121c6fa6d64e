import QtQuick
import Sayvo.Shell

// A titled section of a page: the header with its accessory (a status line or a small
// control) over a rule, then the rows.
Column {
    id: section
    property string title
    property alias accessory: accessorySlot.data
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth

    Item {
        id: header
        width: parent.width
        height: Math.max(titleText.height, accessorySlot.height) + 10

        KitText {
            id: titleText
            Accessible.role: Accessible.Heading
            text: section.title
            font: Typography.ui(13, Typography.Semibold)
            color: Colors.ink
        }
        Item {
            id: accessorySlot
            anchors.right: parent.right
            anchors.baseline: titleText.baseline
            width: childrenRect.width
            height: childrenRect.height
            baselineOffset: children.length > 0 ? children[0].baselineOffset : 0
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Colors.surfaceDim
        }
    }
    Column {
        id: body
        width: parent.width
    }
}
