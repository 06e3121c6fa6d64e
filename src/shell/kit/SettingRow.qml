import QtQuick
import QtQuick.Layouts
import Sayvo.Shell

// A settings row: title (with an optional badge) and an optional description beside its
// control, a rule under every row but the last.
Item {
    id: row
    property string title
    property string detail
    property string badge
    property bool isLast: false
    default property alias control: controlSlot.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight + 30

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 24

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                KitText {
                    text: row.title
                    font: Typography.ui(14, Typography.Medium)
                    color: Colors.ink
                }
                Rectangle {
                    visible: row.badge.length > 0
                    implicitWidth: badgeText.implicitWidth + 14
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: Colors.accentWash
                    KitText {
                        id: badgeText
                        anchors.centerIn: parent
                        text: row.badge
                        font: Typography.ui(10.5, Typography.Semibold)
                        color: Colors.accent
                    }
                }
                Item { Layout.fillWidth: true }
            }
            KitText {
                id: detailText
                visible: row.detail.length > 0
                Layout.fillWidth: true
                text: row.detail
                wrapMode: Text.Wrap
                font: Typography.ui(12.5, Typography.Regular)
                lineHeightMode: Text.FixedHeight
                lineHeight: detailMetrics.height + 2
                color: Colors.inkMuted
                FontMetrics { id: detailMetrics; font: detailText.font }
            }
        }
        Item {
            id: controlSlot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
    RowSeparator { shown: !row.isLast }
}
