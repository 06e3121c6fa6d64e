import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The kit's spinner: a ring of dots fading towards the head, turning while it runs. Drawn
// with plain rectangles so it shows on every scene graph backend; 20 across unless sized.
BusyIndicator {
    id: spinner
    property color color: Colors.inkMuted

    implicitWidth: 20
    implicitHeight: 20
    padding: 0

    contentItem: Item {
        id: ring
        objectName: "spinnerRing"
        readonly property int dots: 8
        readonly property real dot: Math.max(2, Math.round(Math.min(width, height) / 5))
        implicitWidth: 20
        implicitHeight: 20
        opacity: spinner.running ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Repeater {
            model: ring.dots
            Rectangle {
                required property int index
                readonly property real angle: 2 * Math.PI * index / ring.dots
                readonly property real reach: Math.min(ring.width, ring.height) / 2 - ring.dot / 2
                width: ring.dot
                height: ring.dot
                radius: ring.dot / 2
                color: spinner.color
                opacity: 0.2 + 0.8 * index / (ring.dots - 1)
                x: ring.width / 2 + reach * Math.cos(angle) - width / 2
                y: ring.height / 2 + reach * Math.sin(angle) - height / 2
            }
        }
        NumberAnimation on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
