import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One ready-made pack: the amount, its price and how long it lasts; selected when it is the
// chosen amount.
KitButton {
    id: card
    focusRadius: 14
    property string wordsText
    property string price
    property string duration: " "
    property bool selected: false
    property string accessibleName

    hoverEnabled: true
    padding: 18
    implicitHeight: Math.max(150, contentItem.implicitHeight + topPadding + bottomPadding)
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.selected: selected

    contentItem: Item {
        implicitHeight: top.implicitHeight + 18 + bottom.implicitHeight
        Column {
            id: top
            width: parent.width
            KitText {
                // A very large amount shrinks to the card's width.
                width: parent.width
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 14
                elide: Text.ElideRight
                text: card.wordsText
                font: Typography.serif(34, Typography.Semibold)
                color: Colors.ink
            }
            KitText {
                text: qsTr("words")
                font: Typography.ui(13, Typography.Regular)
                color: Colors.inkMuted
            }
        }
        Column {
            id: bottom
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 3
            KitText {
                width: parent.width
                text: card.price
                font: Typography.ui(17, Typography.Semibold)
                color: card.selected ? Colors.accent : Colors.ink
                elide: Text.ElideRight
            }
            // Two lines, kept on every card so the cards stay alike: a narrow card wraps
            // "About 4 days of dictation" instead of cutting it.
            KitText {
                id: durationText
                objectName: "packDuration"
                width: parent.width
                height: durationMetrics.lineSpacing * 2
                text: card.duration.length > 0 ? card.duration : " "
                font: Typography.ui(12, Typography.Regular)
                color: Colors.inkFaint
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                FontMetrics { id: durationMetrics; font: durationText.font }
            }
        }
    }
    background: Rectangle {
        radius: 14
        color: card.selected ? Colors.accentWash : (card.hovered ? Colors.surface : Colors.white)
        border.width: card.selected ? 1.5 : 1
        border.color: card.selected ? Colors.accent : Colors.accentLine
    }
}
