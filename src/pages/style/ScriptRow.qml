import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One output script: a ring, its title and sample; a click on a row not selected picks it.
KitButton {
    id: row
    focusRadius: 8
    property string title
    property string sample
    property bool isSelected: false
    property bool isLast: false
    signal select()

    padding: 0
    implicitHeight: content.height + 24
    Accessible.role: Accessible.RadioButton
    Accessible.name: title
    Accessible.checked: isSelected
    onClicked: if (!row.isSelected) row.select()
    background: Item {
        RowSeparator { shown: !row.isLast }
    }

    contentItem: Item {
        Row {
            id: content
            y: 12
            spacing: 14
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: "transparent"
                border.width: row.isSelected ? 5 : 1.5
                border.color: row.isSelected ? Colors.accent : Colors.accentLine
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                KitText {
                    text: row.title
                    font: Typography.ui(14, Typography.Medium)
                    color: Colors.ink
                }
                KitText {
                    text: row.sample
                    font: Typography.ui(13, Typography.Regular)
                    color: Colors.inkMuted
                }
            }
        }
    }
}
