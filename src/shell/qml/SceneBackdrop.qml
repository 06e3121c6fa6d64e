import QtQuick
import Sayvo.Shell

// A full-window backdrop: the scene of the time of day on the right, fading into its paper,
// and a 380-wide column on the left for the caller's content. The scene is chosen once,
// when the backdrop is created.
Item {
    id: backdrop
    objectName: "sceneBackdrop"
    default property alias content: column.data
    readonly property var scene: Scenes.pickNow()
    readonly property string sceneName: scene.name
    readonly property rect imageRect: Scenes.backdropImageRect(width, height)

    clip: true

    Rectangle {
        anchors.fill: parent
        color: backdrop.scene.paper
    }
    Item {
        id: picture
        objectName: "sceneImage"
        x: backdrop.imageRect.x
        y: backdrop.imageRect.y
        width: backdrop.imageRect.width
        height: backdrop.imageRect.height
        visible: width > 0
        Accessible.ignored: true

        Image {
            anchors.fill: parent
            source: backdrop.scene.image
            fillMode: Image.Stretch
            smooth: true
            mipmap: true
        }
        PaperFade {
            width: parent.width * 0.30
            height: parent.height
            paper: backdrop.scene.paper
            edge: Qt.LeftEdge
        }
        PaperFade {
            width: parent.width
            height: parent.height * 0.10
            paper: backdrop.scene.paper
            edge: Qt.TopEdge
        }
        PaperFade {
            y: parent.height * 0.90
            width: parent.width
            height: parent.height * 0.10
            paper: backdrop.scene.paper
            edge: Qt.BottomEdge
        }
    }
    Item {
        id: column
        x: 72
        width: 380
        height: parent.height
    }
}
