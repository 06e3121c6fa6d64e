import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One word of the vocabulary: the learned mark, the word and its remove button in a capsule.
// A page may hold thousands of these, so a chip is a few plain items: one pointer area serves
// the hover and the remove button, and the tooltips and the learned mark are made only where
// they show.
Item {
    id: chip
    objectName: "wordChip"
    property string text
    property bool isLearned: false
    // A word longer than this is elided in the middle, whole in its tooltip, so the remove
    // button stays in reach.
    property real maximumWidth: 100000
    signal remove()

    readonly property bool isHovered: pointer.containsMouse
    readonly property bool removeHovered: pointer.containsMouse && pointer.mouseX >= removeButton.x - 3

    implicitWidth: label.x + label.width + 7 + removeButton.width + 9
    implicitHeight: label.implicitHeight + 14

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.isHovered ? Colors.surface : Colors.white
        border.width: 1
        border.color: Colors.accentLine
    }

    // The mark sits 2 closer to the word than the spacing of the rest.
    Loader {
        x: 13
        anchors.verticalCenter: parent.verticalCenter
        active: chip.isLearned
        sourceComponent: SayvoIcon {
            name: "sparkles"
            color: Colors.accent
            size: 11
            Accessible.ignored: false
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Learned from your corrections")
            SayvoToolTip {
                visible: chip.isHovered && pointer.mouseX < 13 + 11
                text: qsTr("Learned from your corrections")
            }
        }
    }

    KitText {
        id: label
        objectName: "chipLabel"
        x: chip.isLearned ? 13 + 11 - 2 + 7 : 13
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(implicitWidth, chip.maximumWidth - x - 7 - 14 - 9))
        text: chip.text
        font: Typography.ui(13.5, Typography.Regular)
        color: Colors.ink
        elide: Text.ElideMiddle
    }

    // The cross is two strokes: cheaper than a picture, and thousands of chips draw one.
    Item {
        id: removeButton
        objectName: "removeButton"
        x: label.x + label.width + 7
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Remove ") + chip.text
        Accessible.onPressAction: chip.remove()
        Keys.onSpacePressed: chip.remove()
        Keys.onReturnPressed: chip.remove()
        readonly property color ink: chip.isHovered || activeFocus ? Colors.ink : Colors.inkFaint
        // Only Tab focuses it (clicks land on the chip's pointer area), so its focus is the
        // keyboard's; the ring is made only for the one chip that has it.
        readonly property bool visualFocus: activeFocus
        Loader {
            active: removeButton.activeFocus
            sourceComponent: FocusRing { control: removeButton; controlRadius: 7 }
        }

        Rectangle {
            anchors.centerIn: parent
            width: 9
            height: 1.2
            radius: 0.6
            rotation: 45
            antialiasing: true
            color: removeButton.ink
        }
        Rectangle {
            anchors.centerIn: parent
            width: 9
            height: 1.2
            radius: 0.6
            rotation: -45
            antialiasing: true
            color: removeButton.ink
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: chip.removeHovered ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (chip.removeHovered) chip.remove()
    }

    Loader {
        x: label.x
        width: label.width
        height: chip.height
        active: chip.isHovered && !chip.removeHovered && label.truncated
        sourceComponent: SayvoToolTip {
            objectName: "chipToolTip"
            visible: true
            text: chip.text
        }
    }

    Loader {
        active: chip.removeHovered
        x: removeButton.x
        y: removeButton.y
        sourceComponent: SayvoToolTip {
            visible: true
            text: qsTr("Remove ") + chip.text
        }
    }
}
