import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// One kind of application: its title, the icons of its installed applications (or the
// fallback text), the style picker and the sample message in the style picked.
Item {
    id: row
    property int group
    property string title
    property string fallback
    property var apps: []
    property string trailing
    property int styleIndex: 1
    property var styleTitles: []
    property string sample
    property bool isLast: false
    signal change(int style)

    implicitHeight: column.height + 36

    Column {
        id: column
        y: 18
        width: parent.width
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(labels.height, picker.height)
            Column {
                id: labels
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - picker.width - 24
                spacing: 8
                KitText {
                    text: row.title
                    font: Typography.ui(14, Typography.Medium)
                    color: Colors.ink
                }
                Row {
                    visible: row.apps.length > 0
                    spacing: 6
                    Repeater {
                        model: row.apps
                        Image {
                            required property var modelData
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            sourceSize: Qt.size(40, 40)
                            source: modelData.icon
                            smooth: true
                            Accessible.role: Accessible.Graphic
                            Accessible.name: modelData.name
                            HoverHandler { id: hover }
                            SayvoToolTip {
                                visible: hover.hovered
                                text: modelData.name
                            }
                        }
                    }
                    KitText {
                        visible: row.trailing.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        leftPadding: 4
                        text: row.trailing
                        font: Typography.ui(12, Typography.Regular)
                        color: Colors.inkMuted
                    }
                }
                KitText {
                    visible: row.apps.length === 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: row.fallback
                    font: Typography.ui(12, Typography.Regular)
                    color: Colors.inkMuted
                }
            }
            SegmentedChoice {
                id: picker
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                options: [0, 1, 2]
                titles: row.styleTitles
                selection: row.styleIndex
                onChosen: option => row.change(option)
            }
        }

        Rectangle {
            width: parent.width
            height: sampleText.height + 22
            radius: 12
            color: Colors.canvas
            border.width: 1
            border.color: Colors.surfaceDim
            KitText {
                id: sampleText
                x: 14
                y: 11
                width: parent.width - 28
                wrapMode: Text.Wrap
                text: row.sample
                font: Typography.ui(13.5, Typography.Regular)
                color: Colors.ink
                lineHeightMode: Text.FixedHeight
                lineHeight: metrics.height + 3
                FontMetrics { id: metrics; font: sampleText.font }
                Behavior on text {
                    SequentialAnimation {
                        NumberAnimation { target: sampleText; property: "opacity"; to: 0; duration: 75; easing.type: Easing.OutCubic }
                        PropertyAction {}
                        NumberAnimation { target: sampleText; property: "opacity"; to: 1; duration: 75; easing.type: Easing.OutCubic }
                    }
                }
            }
        }
    }
    RowSeparator { shown: !row.isLast }
}
