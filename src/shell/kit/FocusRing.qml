import QtQuick
import Sayvo.Shell

// The one keyboard focus look: a 2 px accent ring just outside its control, shown only while
// the control holds focus that came from the keyboard, so a click never leaves a ring behind.
Rectangle {
    id: ring
    property Item control: parent
    // The control's own corner radius; the ring follows it one gap further out.
    property real controlRadius: 10
    readonly property real gap: 1

    objectName: "focusRing"
    x: -(gap + border.width)
    y: -(gap + border.width)
    width: control ? control.width + 2 * (gap + border.width) : 0
    height: control ? control.height + 2 * (gap + border.width) : 0
    z: 100
    radius: controlRadius > 0 ? controlRadius + gap + border.width : 0
    color: "transparent"
    border.width: 2
    border.color: Colors.accent
    visible: control ? control.visualFocus === true : false
    Accessible.ignored: true
}
