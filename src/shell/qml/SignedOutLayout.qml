import QtQuick
import QtQuick.Layouts
import Sayvo.Shell

// Signed out: the brand mark and the sign-in card in a column over the backdrop, a third
// of the free height above the card and two thirds below.
Item {
    id: layout
    objectName: "signedOutLayout"

    Rectangle {
        anchors.fill: parent
        color: Colors.white
    }

    ColumnLayout {
        x: 72
        width: 380
        height: parent.height
        spacing: 0

        BrandMark {
            Layout.topMargin: 58
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }
        SignInPlaceholder {
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }
    }
}
