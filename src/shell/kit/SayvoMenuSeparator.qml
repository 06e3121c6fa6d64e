import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

// The thin line between groups of a SayvoMenu.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 8
    rightPadding: 8
    contentItem: Rectangle {
        implicitWidth: 160
        implicitHeight: 1
        color: Colors.surfaceDim
    }
}
