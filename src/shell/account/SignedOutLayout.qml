import QtQuick
import QtQuick.Layouts
import Sayvo.Shell

// Signed out: the brand mark and the sign-in card in a column over the scene of the time of
// day, a third of the free height above the card and two thirds below.
SceneBackdrop {
    id: layout
    objectName: "signedOutLayout"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        BrandMark {
            Layout.topMargin: 58
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }
        SignInView {
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 32 }
    }
}
