import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell
import Sayvo.Pages

// The user's own instructions: an editor that saves by itself, "Clear", and ideas to add.
PageSection {
    id: section
    property bool isActive: true
    title: qsTr("Your instructions")

    InstructionsModel {
        id: instructions
        active: section.isActive
    }
    Component.onCompleted: instructions.load()

    accessory: Row {
        spacing: 12
        // On the title's baseline whichever of the two shows.
        baselineOffset: statusLine.visible ? statusLine.y + statusLine.baselineOffset
                                           : clearLink.y + clearLink.baselineOffset
        StatusText {
            id: statusLine
            anchors.verticalCenter: parent.verticalCenter
            kind: instructions.statusKind
            message: instructions.statusMessage
        }
        LinkButton {
            id: clearLink
            objectName: "clearInstructions"
            visible: instructions.canClear
            enabled: instructions.loaded
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Clear")
            onClicked: instructions.clear()
        }
    }

    Item { width: 1; height: 14 }
    Column {
        width: parent.width
        spacing: 14

        KitText {
            width: parent.width
            wrapMode: Text.Wrap
            text: instructions.description
            font: Typography.ui(12.5, Typography.Regular)
            color: Colors.inkMuted
        }

        Rectangle {
            id: box
            width: parent.width
            height: Math.max(150, editor.implicitHeight)
            radius: 12
            color: Colors.white
            opacity: section.isActive ? 1 : 0.6
            border.width: editor.activeFocus ? 1.5 : 1
            border.color: editor.activeFocus ? Qt.rgba(Colors.accent.r, Colors.accent.g, Colors.accent.b, 0.7)
                                             : Colors.accentLine
            Behavior on border.width { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

            KitText {
                visible: instructions.showsPlaceholder
                // Where typed text begins: the editor adds no inset of its own to its padding.
                x: editor.leftPadding
                y: editor.topPadding
                width: parent.width - editor.leftPadding - editor.rightPadding
                wrapMode: Text.Wrap
                text: instructions.placeholder
                font: Typography.ui(14.5, Typography.Regular)
                color: Colors.inkFaint
                lineHeightMode: Text.FixedHeight
                lineHeight: editorMetrics.height + 4
            }
            TextArea {
                id: editor
                anchors.fill: parent
                leftPadding: 10
                rightPadding: 10
                topPadding: 12
                bottomPadding: 12
                enabled: instructions.loaded
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font: Typography.ui(14.5, Typography.Regular)
                color: Colors.ink
                selectByMouse: true
                background: null
                text: instructions.instructions
                onTextChanged: if (text !== instructions.instructions) instructions.instructions = text
                FontMetrics { id: editorMetrics; font: editor.font }
                TextEditLines { target: editor; lineHeight: editorMetrics.height + 4 }
            }
        }

        Column {
            visible: instructions.remainingIdeas.length > 0
            enabled: instructions.loaded
            width: parent.width
            Item { width: 1; height: 6 }
            KitText {
                text: qsTr("IDEAS")
                font: {
                    const f = Typography.ui(10.5, Typography.Semibold)
                    f.letterSpacing = 0.6
                    return f
                }
                color: Colors.inkFaint
            }
            Item { width: 1; height: 2 }
            Repeater {
                model: instructions.remainingIdeas
                Item {
                    id: idea
                    required property int index
                    required property string modelData
                    width: parent.width
                    height: ideaText.height + 26
                    HoverHandler { id: ideaHover }
                    TapHandler { onTapped: instructions.addIdea(idea.modelData) }
                    KitText {
                        id: ideaText
                        y: 13
                        width: parent.width - addLink.width - 24
                        wrapMode: Text.Wrap
                        text: idea.modelData
                        textFormat: Text.PlainText
                        font: Typography.ui(13.5, Typography.Regular)
                        color: Colors.inkSoft
                        lineHeightMode: Text.FixedHeight
                        lineHeight: ideaMetrics.height + 3
                        FontMetrics { id: ideaMetrics; font: ideaText.font }
                    }
                    LinkButton {
                        id: addLink
                        anchors.right: parent.right
                        anchors.baseline: ideaText.baseline
                        text: qsTr("Add")
                        opacity: ideaHover.hovered ? 1 : 0.55
                        onClicked: instructions.addIdea(idea.modelData)
                    }
                    RowSeparator { shown: idea.index < instructions.remainingIdeas.length - 1 }
                }
            }
        }
    }
}
