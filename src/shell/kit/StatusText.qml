import QtQuick
import Sayvo.Shell

// The save state of an editor: nothing, "Saving…", "Saved" or a failure in red. A long
// failure wraps within maximumWidth, so it stays inside its section.
Row {
    id: status
    property int kind: SaveStatus.Idle
    property string message
    property real maximumWidth: 400

    readonly property string shownText: Kit.statusText(kind, message)
    readonly property string symbol: Kit.statusSymbol(kind)
    readonly property color tone: Kit.statusColor(kind)

    visible: kind !== SaveStatus.Idle
    spacing: 4
    baselineOffset: label.y + label.baselineOffset

    SayvoIcon {
        // Level with the first line.
        y: label.y + Math.max(0, (firstLine.height - height) / 2)
        visible: status.symbol.length > 0
        name: status.symbol
        color: status.tone
        size: 12
    }
    KitText {
        id: label
        visible: text.length > 0
        width: Math.min(implicitWidth, Math.max(40, status.maximumWidth - (status.symbol.length > 0 ? 16 : 0)))
        text: status.shownText
        font: Typography.ui(12, Typography.Regular)
        color: status.tone
        wrapMode: Text.Wrap
        FontMetrics { id: firstLine; font: label.font }
    }

    // A new line fades in over the old one.
    onShownTextChanged: if (visible) fadeIn.restart()
    NumberAnimation {
        id: fadeIn
        target: status
        property: "opacity"
        from: 0
        to: 1
        duration: 200
    }
}
