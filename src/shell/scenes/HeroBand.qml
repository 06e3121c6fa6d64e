import QtQuick
import Sayvo.Shell

// A header band on the scene of the time of day, changing to another scene of the slot
// every `rotateEvery` milliseconds with a 1.8 s cross-fade. The caller pads its content.
Item {
    id: band
    objectName: "heroBand"
    property alias rotateEvery: model.rotateEvery
    readonly property string sceneName: model.sceneName
    default property alias content: contentSlot.data
    readonly property rect imageRect: Scenes.bandImageRect(width, height)
    property color paper: model.paper

    clip: true

    Behavior on paper {
        ColorAnimation { duration: 1800; easing.type: Easing.InOutQuad }
    }

    HeroBandModel {
        id: model
        onSceneChanged: band.showScene()
    }

    Rectangle {
        anchors.fill: parent
        color: band.paper
    }
    Item {
        objectName: "bandImage"
        x: band.imageRect.x
        y: 0
        width: band.imageRect.width
        height: band.imageRect.height
        Accessible.ignored: true

        // Each picture carries its own paper and its fades, built into the image: a
        // translucent gradient drawn over the picture leaves seams in the software renderer.
        FadedScene {
            id: older
            anchors.fill: parent
            opacity: 0
            leftFade: Scenes.bandFadeFraction
            bottomPixels: Scenes.bandBottomFade
            bottomColor: Colors.white
        }
        FadedScene {
            id: newer
            anchors.fill: parent
            leftFade: Scenes.bandFadeFraction
            bottomPixels: Scenes.bandBottomFade
            bottomColor: Colors.white
        }
    }
    // The bottom fade left of the picture, over the flat paper.
    PaperFade {
        anchors.bottom: parent.bottom
        width: Math.min(parent.width, band.imageRect.x)
        height: Scenes.bandBottomFade
        paper: Colors.white
        edge: Qt.BottomEdge
    }
    Item {
        id: contentSlot
        anchors.fill: parent
    }

    ParallelAnimation {
        id: crossFade
        NumberAnimation { target: newer; property: "opacity"; from: 0; to: 1; duration: 1800; easing.type: Easing.InOutQuad }
        NumberAnimation { target: older; property: "opacity"; from: 1; to: 0; duration: 1800; easing.type: Easing.InOutQuad }
    }

    function showScene() {
        if (newer.source.toString().length === 0) {
            newer.paper = model.paper
            newer.source = model.image
            return
        }
        crossFade.complete()
        older.paper = newer.paper
        older.source = newer.source
        newer.paper = model.paper
        newer.source = model.image
        crossFade.restart()
    }
}
