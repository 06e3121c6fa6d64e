import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Sayvo.Shell

// A confirmation drawn by Qt Quick itself over the window: a title, a message, the cancel
// button and one destructive choice. Shown while `open` holds.
Dialog {
    id: dialog
    property bool shown: false
    property string message
    property string cancelText
    property string destructiveText
    signal cancelled()
    signal destructive()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    closePolicy: Popup.CloseOnEscape
    visible: shown
    padding: 22
    onRejected: cancelled()

    background: Rectangle {
        radius: 14
        color: Colors.white
        border.width: 1
        border.color: Colors.surfaceDim
    }
    header: null
    contentItem: Column {
        width: dialog.availableWidth
        spacing: 10
        KitText {
            width: dialog.availableWidth
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Typography.ui(15, Typography.Semibold)
            color: Colors.ink
        }
        KitText {
            width: dialog.availableWidth
            text: dialog.message
            wrapMode: Text.Wrap
            font: Typography.ui(13, Typography.Regular)
            color: Colors.inkMuted
        }
        Item { width: 1; height: 8 }
        Row {
            anchors.right: parent.right
            spacing: 10
            SayvoButton {
                objectName: "dialogCancel"
                kind: ButtonKind.Secondary
                text: dialog.cancelText
                onClicked: dialog.cancelled()
            }
            SayvoButton {
                objectName: "dialogDestructive"
                kind: ButtonKind.Destructive
                text: dialog.destructiveText
                onClicked: dialog.destructive()
            }
        }
    }
}
