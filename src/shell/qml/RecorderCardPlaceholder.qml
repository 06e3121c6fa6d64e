import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// Where the recorder card stands until it is built: it selects the Recorder section by
// click and by Ctrl+6, like the card will.
AbstractButton {
    id: card
    objectName: "recorderCard"
    readonly property bool selected: Content.selection === Section.Recorder

    hoverEnabled: true
    padding: 12
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    Accessible.role: Accessible.Button
    Accessible.name: Content.title(Section.Recorder)
    Accessible.selected: selected

    contentItem: Row {
        spacing: 10
        SayvoIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: Content.symbol(Section.Recorder)
            size: 18
            color: card.selected ? Colors.accent : Colors.slate
        }
        KitText {
            anchors.verticalCenter: parent.verticalCenter
            text: Content.title(Section.Recorder)
            font: Typography.ui(13, Typography.Semibold)
            color: card.selected ? Colors.accent : Colors.slate
        }
    }
    background: Rectangle {
        radius: 12
        color: card.selected ? Colors.accentWash : (card.hovered ? Colors.surface : Colors.white)
        border.width: 1
        border.color: Colors.surfaceDim
    }

    onClicked: Content.select(Section.Recorder)
    Shortcut {
        sequence: Content.shortcut(Section.Recorder)
        onActivated: card.clicked()
    }
}
