import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The frame of a section's page: title, subtitle and sections in a column at most 680 wide,
// at the leading edge of the page area, scrolling vertically.
Flickable {
    id: page
    property string title
    property string subtitle
    default property alias content: sections.data

    contentWidth: width
    contentHeight: column.y + column.height + 56
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    FocusScroller { flickable: page }

    Column {
        id: column
        x: 52
        y: 62
        width: Math.max(0, Math.min(680, page.width - 104))

        KitText {
            id: titleText
            Accessible.role: Accessible.Heading
            width: parent.width
            text: page.title
            wrapMode: Text.Wrap
            font: Typography.display(48, Typography.Medium)
            color: Colors.ink
        }
        Item { width: 1; height: 10 }
        KitText {
            id: subtitleText
            visible: text.length > 0
            width: Math.min(implicitWidth, 520, column.width)
            text: page.subtitle
            wrapMode: Text.Wrap
            font: Typography.ui(15, Typography.Regular)
            lineHeightMode: Text.FixedHeight
            lineHeight: subtitleMetrics.height + 4
            color: Colors.inkSoft
            FontMetrics { id: subtitleMetrics; font: subtitleText.font }
        }
        Item { width: 1; height: 40 }
        Column {
            id: sections
            width: parent.width
            spacing: 40
        }
    }
}
