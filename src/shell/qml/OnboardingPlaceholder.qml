import QtQuick
import Sayvo.Shell

// The welcome shown before the main content, until onboarding proper is built: one step
// that finishes onboarding.
Rectangle {
    id: root
    signal completed()
    color: Colors.white

    Column {
        anchors.centerIn: parent
        spacing: 18
        width: 420

        BrandMark {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        KitText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Welcome to Sayvo"
            font: Typography.display(34, Typography.Semibold)
        }
        KitText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Hold Right Alt anywhere, speak, and let go: your words appear where you type."
            color: Colors.inkSoft
        }
        SayvoButton {
            objectName: "getStarted"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Get started"
            onClicked: root.completed()
        }
    }
}
