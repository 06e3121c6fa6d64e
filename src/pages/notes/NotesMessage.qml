import QtQuick
import Sayvo.Shell

// The Notes page's message block: a title in the display face, a centred message at most 380
// wide and, when given, a primary button; centred in the width, 30 above and below.
Item {
    id: block
    property string title
    property string message
    property string button
    signal action()

    width: parent ? parent.width : implicitWidth
    implicitHeight: column.height + 60

    Column {
        id: column
        y: 30
        width: parent.width
        spacing: 8
        KitText {
            objectName: "messageTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: block.title
            font: Typography.display(26, Typography.Medium)
            color: Colors.ink
        }
        KitText {
            objectName: "messageText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 380)
            text: block.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Typography.ui(13, Typography.Regular)
            color: Colors.inkMuted
        }
        Item { visible: block.button.length > 0; width: 1; height: 8 }
        SayvoButton {
            objectName: "messageButton"
            visible: block.button.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            text: block.button
            onClicked: block.action()
        }
    }
}
