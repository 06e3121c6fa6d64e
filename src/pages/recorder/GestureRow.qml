import QtQuick
import Sayvo.Shell

// One of the recorder's gestures: its symbol on a wash circle, a title and what it does.
Item {
    id: row
    property string symbol
    property string title
    property string detail
    property bool isLast: false

    implicitHeight: body.height + 30

    Row {
        id: body
        y: 15
        width: parent.width
        spacing: 16
        Rectangle {
            width: 34
            height: 34
            radius: 17
            color: Colors.accentWash
            SayvoIcon {
                anchors.centerIn: parent
                name: row.symbol
                size: 15
                color: Colors.accent
            }
        }
        Column {
            width: parent.width - 50
            spacing: 4
            KitText {
                text: row.title
                font: Typography.ui(14, Typography.Semibold)
                color: Colors.ink
            }
            KitText {
                id: detailText
                width: parent.width
                text: row.detail
                wrapMode: Text.Wrap
                font: Typography.ui(13, Typography.Regular)
                lineHeightMode: Text.FixedHeight
                lineHeight: detailMetrics.height + 2
                color: Colors.inkMuted
                FontMetrics { id: detailMetrics; font: detailText.font }
            }
        }
    }
    Rectangle {
        visible: !row.isLast
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Colors.divider
    }
}
