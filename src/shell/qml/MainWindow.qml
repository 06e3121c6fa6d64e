import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Sayvo"
    width: 1180
    height: 760
    minimumWidth: 1110
    minimumHeight: 600
    visible: true
    color: Colors.white
    font: Typography.ui(14, Typography.Regular)
    palette.highlight: Colors.accent
    palette.windowText: Colors.ink
    palette.text: Colors.ink

    ContentView {
        anchors.fill: parent
    }
}
