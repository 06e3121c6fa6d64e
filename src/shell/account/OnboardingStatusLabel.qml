import QtQuick
import Sayvo.Shell

// A granted step's label: the check mark and its words in the accent colour.
Row {
    id: status
    property string text

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SayvoIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: "checkmark.circle.fill"
        color: Colors.accent
        size: 15
    }
    KitText {
        objectName: "statusLabelText"
        anchors.verticalCenter: parent.verticalCenter
        text: status.text
        font: Typography.ui(14, Typography.Medium)
        color: Colors.accent
        Accessible.ignored: true
    }
}
