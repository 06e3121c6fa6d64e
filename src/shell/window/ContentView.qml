import QtQuick
import Sayvo.Shell

// The main window's content: the signed-out layout, or the sidebar beside the page of the
// selected section.
Item {
    id: content
    objectName: "contentView"

    Rectangle {
        anchors.fill: parent
        color: Colors.white
    }

    Loader {
        id: layoutLoader
        objectName: "layoutLoader"
        anchors.fill: parent
        sourceComponent: Content.isSignedIn ? signedIn : signedOut
    }

    Component {
        id: signedOut
        SignedOutLayout {}
    }
    Component {
        id: signedIn
        Item {
            objectName: "signedInLayout"
            Sidebar {
                id: sidebar
                height: parent.height
            }
            PageArea {
                objectName: "pageArea"
                x: sidebar.width
                width: parent.width - sidebar.width
                height: parent.height
            }
        }
    }
}
