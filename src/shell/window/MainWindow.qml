import QtQuick
import QtQuick.Controls.Basic
import Sayvo.Shell

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Sayvo"
    width: 1180
    height: 760
    minimumWidth: WindowContent.minimumWidth
    minimumHeight: WindowContent.minimumHeight
    visible: true
    color: Colors.white
    font: Typography.ui(14, Typography.Regular)
    palette.highlight: Colors.accent
    palette.windowText: Colors.ink
    palette.text: Colors.ink

    // Onboarding until it is finished, then the main content, in the same window.
    Loader {
        anchors.fill: parent
        sourceComponent: WindowContent.hasCompletedOnboarding ? content : onboarding
    }
    Component {
        id: content
        ContentView {}
    }
    Component {
        id: onboarding
        // Its model records the completion through WindowContent, which switches this Loader.
        OnboardingView {}
    }

    // Without a tray on this desktop, the window is where Sayvo is quit.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
