import QtQuick

// A fade of the scene into its paper: the paper colour, opaque at the start edge and clear
// at the end. Drawn over the image, it does what an alpha mask would (the software renderer
// has no masks), and during a cross-fade it follows the animated paper colour.
Rectangle {
    id: fade
    property color paper
    // Qt.LeftEdge, Qt.TopEdge or Qt.BottomEdge: where the paper is opaque.
    property int edge: Qt.LeftEdge

    readonly property color clear: Qt.rgba(paper.r, paper.g, paper.b, 0)
    gradient: Gradient {
        orientation: fade.edge === Qt.LeftEdge ? Gradient.Horizontal : Gradient.Vertical
        GradientStop { position: 0; color: fade.edge === Qt.BottomEdge ? fade.clear : fade.paper }
        GradientStop { position: 1; color: fade.edge === Qt.BottomEdge ? fade.paper : fade.clear }
    }
}
