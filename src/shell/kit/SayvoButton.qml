import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The kit's button: primary, secondary or destructive, 36 high, hugging its label or
// filling the width it is offered. While busy, a spinner takes the label's place and the
// button keeps its size.
KitButton {
    id: button
    property int kind: ButtonKind.Primary
    property bool fullWidth: false
    property bool busy: false

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    width: fullWidth && parent ? parent.width : implicitWidth
    height: 36
    implicitHeight: 36
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    opacity: Kit.buttonOpacity(enabled, pressed)

    contentItem: KitText {
        id: label
        text: button.text
        font: Typography.ui(13.5, Typography.Semibold)
        color: button.busy ? "transparent" : Kit.buttonText(button.kind)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        SayvoBusyIndicator {
            objectName: "buttonSpinner"
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: button.busy
            running: visible
            color: Kit.buttonText(button.kind)
        }
    }
    background: Rectangle {
        radius: 10
        color: Kit.buttonFill(button.kind, button.hovered, button.enabled)
        border.width: button.kind === ButtonKind.Primary ? 0 : 1
        border.color: Kit.buttonBorder(button.kind)
    }
}
