import QtQuick
import Sayvo.Shell

// A step's title and body, one above the other; both wrap as far as they need.
Column {
    id: header
    property string title
    property string body

    spacing: 12

    TextMetrics {
        id: bodyMetrics
        font: Typography.ui(15, Typography.Regular)
        text: "Hg"
    }

    KitText {
        objectName: "stepTitle"
        Accessible.role: Accessible.Heading
        width: parent.width
        text: header.title
        wrapMode: Text.Wrap
        font: Typography.display(48, Typography.Medium)
        color: Colors.ink
    }
    // The signed-in step's body is the account's address: plain text, like every KitText.
    KitText {
        objectName: "stepBody"
        width: parent.width
        text: header.body
        wrapMode: Text.Wrap
        font: Typography.ui(15, Typography.Regular)
        color: Colors.inkSoft
        lineHeightMode: Text.FixedHeight
        lineHeight: bodyMetrics.height + 4
    }
}
