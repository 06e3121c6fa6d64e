import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The base of every pressable control of the window: it takes focus by Tab, shows the focus
// ring, and is pressed by Space, Return and Enter and by a screen reader's Press action the
// same as by a click.
AbstractButton {
    id: button
    // The corner radius of the control's background, for the ring around it.
    property alias focusRadius: ring.controlRadius

    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: event => button.clicked()
    Keys.onEnterPressed: event => button.clicked()

    FocusRing {
        id: ring
        control: button
    }
}
