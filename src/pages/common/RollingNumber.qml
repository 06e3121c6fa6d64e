import QtQuick
import Sayvo.Shell

// A number whose digits roll when it changes: the old text moves up and fades out while the
// new one comes up from below, as a count going up.
Item {
    id: rolling
    property string text
    property font font
    property color color

    implicitWidth: current.implicitWidth
    implicitHeight: current.implicitHeight
    clip: roll.running

    KitText {
        id: leaving
        font: rolling.font
        color: rolling.color
        opacity: 0
    }
    KitText {
        id: current
        font: rolling.font
        color: rolling.color
    }

    property string shown
    onTextChanged: {
        if (shown.length === 0 || !visible || opacity === 0) {
            roll.complete()
            shown = text
            current.text = text
            return
        }
        roll.complete()
        leaving.text = current.text
        current.text = text
        shown = text
        roll.restart()
    }
    Component.onCompleted: {
        shown = text
        current.text = text
    }

    ParallelAnimation {
        id: roll
        NumberAnimation { target: leaving; property: "y"; from: 0; to: -rolling.height * 0.6; duration: 350; easing.type: Easing.OutQuad }
        NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 350; easing.type: Easing.OutQuad }
        NumberAnimation { target: current; property: "y"; from: rolling.height * 0.6; to: 0; duration: 350; easing.type: Easing.OutQuad }
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 350; easing.type: Easing.OutQuad }
    }
}
