import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// A text-only button in the accent colour.
KitButton {
    id: link
    focusRadius: 4
    padding: 0
    hoverEnabled: true
    opacity: pressed ? 0.6 : 1
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    contentItem: KitText {
        id: label
        text: link.text
        font: Typography.ui(13, Typography.Medium)
        color: Kit.linkText(link.enabled)
    }
    background: null
}
