import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// A row of segments, one of them selected. `chosen` fires once per click that changes the
// selection; clicking the selected segment does nothing.
Rectangle {
    id: root
    property alias options: choice.options
    property alias titles: choice.titles
    property alias selection: choice.selection
    readonly property int selectedIndex: choice.selectedIndex
    signal chosen(var option)

    implicitWidth: segments.implicitWidth + 6
    implicitHeight: 28 + 6
    radius: 10
    color: Colors.white
    border.width: 1
    border.color: Colors.accentLine

    SegmentedChoiceModel {
        id: choice
        onChosen: option => root.chosen(option)
    }

    Row {
        id: segments
        x: 3
        y: 3
        spacing: 2
        Repeater {
            model: choice.titles.length
            delegate: KitButton {
                id: segment
                required property int index
                readonly property bool selected: index === choice.selectedIndex
                width: label.implicitWidth + 24
                height: 28
                padding: 0
                Accessible.role: Accessible.RadioButton
                Accessible.name: label.text
                Accessible.checked: selected
                Accessible.selectable: true
                Accessible.selected: selected
                focusRadius: 7
                contentItem: KitText {
                    id: label
                    text: choice.titles[segment.index]
                    font: Typography.ui(12.5, segment.selected ? Typography.Semibold : Typography.Medium)
                    color: segment.selected ? Colors.white : Colors.slate
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 7
                    color: segment.selected ? Colors.accent : "transparent"
                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
                onClicked: choice.choose(index)
            }
        }
    }
}
