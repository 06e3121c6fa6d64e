import QtQuick
import Sayvo.Shell

// Where the sign-in card stands until it is built.
Column {
    objectName: "signInCard"
    spacing: 10

    KitText {
        text: qsTr("Sign in")
        font: Typography.display(48, Typography.Medium)
    }
    KitText {
        width: parent.width
        text: qsTr("We'll e-mail you a 6-digit code.")
        wrapMode: Text.Wrap
        font: Typography.ui(15, Typography.Regular)
        color: Colors.inkSoft
    }
}
