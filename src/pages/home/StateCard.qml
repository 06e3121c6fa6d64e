import QtQuick
import Sayvo.Shell

// A centred card for a list's empty or failed state: a title, a message and, when given,
// a text button.
Item {
    id: card
    property string title
    property string message
    property string button
    signal action()

    implicitHeight: visible ? column.height + 80 : 0
    height: implicitHeight

    Column {
        id: column
        y: 40
        width: parent.width
        spacing: 8
        KitText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.title
            font: Typography.display(26, Typography.Medium)
        }
        KitText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 360)
            text: card.message
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Typography.ui(13, Typography.Regular)
            color: Colors.inkMuted
        }
        Item { visible: card.button.length > 0; width: 1; height: 6 }
        LinkButton {
            objectName: "cardButton"
            visible: card.button.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.button
            onClicked: card.action()
        }
    }
}
