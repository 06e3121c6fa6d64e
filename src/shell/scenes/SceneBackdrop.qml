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

        // The fades are built into the image: a translucent gradient drawn over the picture
        // leaves seams in the software renderer.
        FadedScene {
            anchors.fill: parent
            source: backdrop.scene.image
            paper: backdrop.scene.paper
            leftFade: Scenes.backdropFadeFraction
            topFade: Scenes.backdropEdgeFade
            bottomFade: Scenes.backdropEdgeFade
        }
    }
    Item {
        id: column
        x: 72
        width: 380
        height: parent.height
    }
}
