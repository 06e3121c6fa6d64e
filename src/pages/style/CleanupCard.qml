import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One cleanup level: its title and summary on a card; a click picks it.
KitButton {
    id: card
    focusRadius: 12
    objectName: "cleanupCard"
    property string title
    property string summary
    property bool isSelected: false
    readonly property real contentHeight: content.height + 32
    signal select()

    hoverEnabled: true
    padding: 0
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checked: isSelected
    onClicked: card.select()

    background: Rectangle {
        radius: 12
        color: card.isSelected ? Qt.rgba(Colors.accentWash.r, Colors.accentWash.g, Colors.accentWash.b, 0.55)
                               : (card.hovered ? Colors.surface : Colors.white)
        border.width: card.isSelected ? 1.5 : 1
        border.color: card.isSelected ? Colors.accent : Colors.accentLine
    }
    contentItem: Item {
        Column {
            id: content
            x: 16
            y: 16
            width: card.width - 32
            spacing: 6
            KitText {
                text: card.title
                font: Typography.serif(24, Typography.Semibold)
                color: card.isSelected ? Colors.accent : Colors.ink
            }
            KitText {
                id: summaryText
                width: parent.width
                wrapMode: Text.Wrap
                text: card.summary
                font: Typography.ui(12.5, Typography.Regular)
                color: Colors.inkMuted
                lineHeightMode: Text.FixedHeight
                lineHeight: metrics.height + 2
                FontMetrics { id: metrics; font: summaryText.font }
            }
        }
    }
}
