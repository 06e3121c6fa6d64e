import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One dictation of the history: its time and first line; a click shows the full, selectable
// text, what was heard and the details. Copy is always there, Delete while the pointer is
// over the row or it is expanded. The buttons take their own clicks: they never expand it.
Item {
    id: row
    property string time
    property string transcript
    property bool hasHeard
    property string heard
    property string details
    property bool expanded
    property bool copied
    property bool isLast
    readonly property bool hovered: area.containsMouse || deleteButton.hovered || copyButton.hovered

    signal toggle()
    signal copyPressed()
    signal deletePressed()

    implicitHeight: parts.height + 26

    // By keyboard and screen reader the row is a list item named by its time and text; Return,
    // Space and the Press action open or close it as a click does. Clicks never focus it, so
    // its focus always came from the keyboard.
    readonly property bool visualFocus: activeFocus
    activeFocusOnTab: true
    Accessible.role: Accessible.ListItem
    Accessible.name: time + ", " + transcript
    Accessible.focusable: true
    Accessible.onPressAction: pressRow()
    Keys.onReturnPressed: pressRow()
    Keys.onEnterPressed: pressRow()
    Keys.onSpacePressed: pressRow()
    function pressRow() {
        row.animateHeight = true
        row.toggle()
    }
    FocusRing { control: row; controlRadius: 6 }

    MouseArea {
        id: area
        objectName: "rowArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            row.animateHeight = true
            row.toggle()
        }
    }
    // Only a click animates the height: a recycled row shows its new dictation at once (the
    // list clears this when it reuses the row).
    property bool animateHeight: false

    Item {
        id: parts
        x: 0
        y: 13
        width: parent.width
        height: row.expanded ? Math.max(textColumn.height, 30) : 30
        clip: heightAnimation.running

        Behavior on height {
            enabled: row.animateHeight
            NumberAnimation {
                id: heightAnimation
                duration: 180
                easing.type: Easing.OutQuad
                onRunningChanged: if (!running) row.animateHeight = false
            }
        }

        KitText {
            id: timeText
            width: 60
            y: row.expanded ? 3 : (parent.height - height) / 2
            text: row.time
            font: Typography.tabular(12)
            color: Colors.inkFaint
        }
        Column {
            id: textColumn
            x: 78
            width: parent.width - x - 18 - 26 - 18 - 30
            y: row.expanded ? 0 : (parent.height - height) / 2
            spacing: 8

            KitText {
                id: firstLine
                visible: !row.expanded
                width: parent.width
                text: row.transcript
                font: Typography.ui(14.5, Typography.Regular)
                elide: Text.ElideRight
                maximumLineCount: 1
                lineHeightMode: Text.FixedHeight
                lineHeight: textMetrics.height + 3
                FontMetrics { id: textMetrics; font: firstLine.font }
            }
            TextEdit {
                id: fullText
                objectName: "fullText"
                visible: row.expanded
                width: parent.width
                text: row.expanded ? row.transcript : ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font: Typography.ui(14.5, Typography.Regular)
                color: Colors.ink
                selectionColor: Colors.accentWash
                selectedTextColor: Colors.ink
                TextEditLines { target: fullText; lineHeight: firstLine.lineHeight }
            }
            Column {
                visible: row.expanded
                width: parent.width
                spacing: 6
                TextEdit {
                    objectName: "heardLine"
                    visible: row.hasHeard
                    width: parent.width
                    text: row.expanded ? row.heard : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font: Typography.ui(12.5, Typography.Regular)
                    color: Colors.inkMuted
                    selectionColor: Colors.accentWash
                }
                KitText {
                    width: parent.width
                    text: row.details
                    wrapMode: Text.Wrap
                    font: Typography.ui(11.5, Typography.Regular)
                    color: Colors.inkFaint
                }
            }
        }
        KitButton {
            id: deleteButton
            objectName: "deleteButton"
            x: parent.width - 30 - 18 - 26
            y: row.expanded ? 2 : (parent.height - height) / 2
            width: 26
            height: 26
            hoverEnabled: true
            opacity: row.hovered || row.expanded || activeFocus ? 1 : 0
            // Below the button: above it, the first row's tooltips would cover "Clear".
            SayvoToolTip {
                objectName: "deleteToolTip"
                y: parent.height + 6
                visible: deleteButton.hovered && deleteButton.opacity > 0
                text: "Delete"
            }
            Accessible.name: qsTr("Delete dictation from %1").arg(row.time)
            contentItem: Item {
                SayvoIcon { anchors.centerIn: parent; name: "trash"; size: 13; color: Colors.inkFaint }
            }
            background: Item {}
            onClicked: row.deletePressed()
        }
        KitButton {
            id: copyButton
            objectName: "copyButton"
            x: parent.width - 30
            y: row.expanded ? 0 : (parent.height - height) / 2
            width: 30
            height: 30
            hoverEnabled: true
            SayvoToolTip {
                objectName: "copyToolTip"
                y: parent.height + 6
                visible: copyButton.hovered
                text: row.copied ? "Copied" : "Copy"
            }
            Accessible.name: row.copied ? "Copied" : qsTr("Copy dictation from %1").arg(row.time)
            background: Rectangle {
                radius: 15
                color: row.copied ? Colors.accent : Colors.white
                border.width: 1
                border.color: row.copied ? Colors.accent : Colors.accentLine
                Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutQuad } }
            }
            contentItem: Item {
                SayvoIcon {
                    anchors.centerIn: parent
                    name: row.copied ? "checkmark" : "doc.on.doc"
                    size: 12
                    color: row.copied ? Colors.white : Colors.accent
                }
            }
            onClicked: row.copyPressed()
        }
    }

    RowSeparator { shown: !row.isLast }
}
