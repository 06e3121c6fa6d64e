import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The balance in large type, one sentence on the pace, and "Add more words". A click
// anywhere else closes it.
Popup {
    id: popover
    property string headline
    property color headlineColor: Colors.ink
    property string sentence
    signal addWords
    // Whether it was opened from the keyboard: then its button shows the focus ring.
    property bool openedByKeyboard: false

    width: 300
    padding: 22
    margins: 8
    // A press on the button that opened it is left to the button, which closes it: closing
    // here first would let that click open it again.
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // It takes focus so Escape reaches it, and gives it to "Add more words".
    focus: true
    onOpened: addMoreWords.forceActiveFocus(openedByKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)

    background: Item {
        // The arrow on the edge towards the button, level with the button's middle.
        Rectangle {
            width: 14
            height: 14
            rotation: 45
            x: -7
            y: parent.height - 32
            color: Colors.white
            border.width: 1
            border.color: Colors.accentLine
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Colors.white
            border.width: 1
            border.color: Colors.accentLine
        }
        // Covers the arrow's inner half and the border under it.
        Rectangle {
            width: 10
            height: 16
            x: 1
            y: parent.height - 33
            color: Colors.white
        }
    }

    contentItem: Column {
        spacing: 0
        KitText {
            objectName: "popoverHeadline"
            width: parent.width
            text: popover.headline
            font: Typography.serif(30, Typography.Semibold)
            color: popover.headlineColor
            wrapMode: Text.Wrap
        }
        KitText {
            objectName: "popoverSentence"
            topPadding: 8
            width: parent.width
            text: popover.sentence
            font: Typography.ui(13, Typography.Regular)
            color: Colors.inkSoft
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: Math.ceil(fontMetrics.lineSpacing) + 3
            FontMetrics {
                id: fontMetrics
                font: Typography.ui(13, Typography.Regular)
            }
        }
        Item {
            width: 1
            height: 20
        }
        SayvoButton {
            id: addMoreWords
            objectName: "addMoreWords"
            text: qsTr("Add more words")
            kind: ButtonKind.Primary
            fullWidth: true
            onClicked: popover.addWords()
        }
    }
}
