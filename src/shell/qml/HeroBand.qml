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

        Image { id: older; anchors.fill: parent; smooth: true; mipmap: true; opacity: 0 }
        Image { id: newer; anchors.fill: parent; smooth: true; mipmap: true }
        PaperFade {
            width: parent.width * 0.26
            height: parent.height
            paper: band.paper
            edge: Qt.LeftEdge
        }
    }
    PaperFade {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 70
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
            newer.source = model.image
            return
        }
        crossFade.complete()
        older.source = newer.source
        newer.source = model.image
        crossFade.restart()
    }
}
