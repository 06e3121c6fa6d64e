import QtQuick
import Sayvo.Shell

// The olive mark and the product word.
Row {
    spacing: 9
    Accessible.role: Accessible.StaticText
    Accessible.name: "Sayvo"

    Image {
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 20
        sourceSize: Qt.size(88, 80)
        source: "qrc:/sayvo/images/OliveMark.svg"
        smooth: true
        Accessible.ignored: true
    }
    KitText {
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("sayvo")
        font: Typography.display(27, Typography.Semibold)
        color: Colors.ink
        Accessible.ignored: true
    }
}
