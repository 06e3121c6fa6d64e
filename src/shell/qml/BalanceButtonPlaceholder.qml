import QtQuick
import Sayvo.Shell

// Where the word-balance button stands until it is built.
Item {
    objectName: "balanceButton"
    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        x: 10
        y: 4
        spacing: 2
        KitText {
            text: qsTr("Words")
            font: Typography.ui(12, Typography.Regular)
            color: Colors.inkFaint
        }
        KitText {
            text: "\u2014"
            font: Typography.serif(21)
            color: Colors.ink
        }
    }
}
