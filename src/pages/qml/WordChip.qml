import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One word of the vocabulary: the learned mark, the word and its remove button in a capsule.
Item {
    id: chip
    property string word
    property bool isLearned: false
    signal remove()

    readonly property bool isHovered: hover.hovered

    implicitWidth: content.implicitWidth + 13 + 9
    implicitHeight: content.implicitHeight + 14

    HoverHandler { id: hover }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.isHovered ? Colors.surface : Colors.white
        border.width: 1
        border.color: Colors.accentLine
    }

    Row {
        id: content
        x: 13
        y: 7
        spacing: 7

        // The mark sits 2 closer to the word than the row's spacing.
        Item {
            visible: chip.isLearned
            anchors.verticalCenter: parent.verticalCenter
            width: mark.width - 2
            height: mark.height
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Learned from your corrections")
            ToolTip.visible: learnedHover.hovered
            ToolTip.text: qsTr("Learned from your corrections")
            HoverHandler { id: learnedHover }
            SayvoIcon {
                id: mark
                name: "sparkles"
                color: Colors.accent
                size: 11
            }
        }
        KitText {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.word
            font: Typography.ui(13.5, Typography.Regular)
            color: Colors.ink
        }
        AbstractButton {
            id: removeButton
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            hoverEnabled: true
            padding: 0
            background: null
            contentItem: Item {
                SayvoIcon {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 9
                    color: chip.isHovered ? Colors.ink : Colors.inkFaint
                }
            }
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Remove ") + chip.word
            Accessible.name: qsTr("Remove ") + chip.word
            onClicked: chip.remove()
        }
    }
}
