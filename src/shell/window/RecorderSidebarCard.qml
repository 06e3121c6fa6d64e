import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The sidebar's card for the recorders: the drawn recorder lit while one is connected, the
// title and the first recorder's status. It selects the Recorder section by click and by
// Ctrl+6, and loads the recorders when shown before they were loaded.
KitButton {
    id: card
    focusRadius: 12
    objectName: "recorderCard"
    readonly property bool selected: Content.selection === Section.Recorder
    readonly property RecorderCardModel model: cardModel

    RecorderCardModel {
        id: cardModel
    }

    hoverEnabled: true
    leftPadding: 12
    rightPadding: 12
    topPadding: 11
    bottomPadding: 11
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: cardModel.title
    Accessible.description: cardModel.statusLine
    Accessible.selected: selected

    contentItem: Row {
        spacing: 12
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: illustration.implicitHeight
            RecorderIllustration {
                id: illustration
                anchors.centerIn: parent
                lit: cardModel.lit
                size: 0.5
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: card.availableWidth - 22 - 12
            spacing: 3
            KitText {
                objectName: "recorderCardTitle"
                width: parent.width
                text: cardModel.title
                textFormat: Text.PlainText
                font: Typography.ui(13, Typography.Semibold)
                color: Colors.ink
                maximumLineCount: 1
                // Recorders differ at the end of their names ("Sayvo Recorder E5F6").
                elide: Text.ElideMiddle
                SayvoToolTip {
                    visible: card.hovered && parent.truncated
                    text: cardModel.title
                }
            }
            KitText {
                objectName: "recorderCardStatus"
                width: parent.width
                text: cardModel.statusLine
                textFormat: Text.PlainText
                font: Typography.ui(11.5)
                color: Colors.inkMuted
                wrapMode: Text.Wrap
                maximumLineCount: 2
            }
        }
    }
    background: Rectangle {
        radius: 12
        color: card.selected ? Colors.accentWash : (card.hovered ? Colors.surface : Colors.white)
        border.width: 1
        border.color: card.selected ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.35)
                                    : Colors.accentLine
    }

    onClicked: Content.select(Section.Recorder)
    Shortcut {
        sequence: Content.shortcut(Section.Recorder)
        // Held by the application, not by the item: a window shortcut is blocked while a popup
        // that closes on Escape is open, and the section keys must work over any popover.
        context: Qt.ApplicationShortcut
        enabled: card.Window.active
        onActivated: card.clicked()
    }
}
