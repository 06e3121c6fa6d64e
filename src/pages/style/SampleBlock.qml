import QtQuick
import Sayvo.Shell

// One sentence of the cleanup sample with its label above it; a new sentence cross-fades in.
Column {
    id: block
    property string label
    property string sentence
    property bool spoken: false
    spacing: 4

    KitText {
        text: block.label.toUpperCase()
        font: {
            const f = Typography.ui(10.5, Typography.Semibold)
            f.letterSpacing = 0.6
            return f
        }
        color: Colors.inkFaint
    }
    KitText {
        id: sentenceText
        width: parent.width
        wrapMode: Text.Wrap
        text: block.sentence
        font: {
            const f = Typography.ui(13.5, Typography.Regular)
            f.italic = block.spoken
            return f
        }
        color: block.spoken ? Colors.inkMuted : Colors.ink
        lineHeightMode: Text.FixedHeight
        lineHeight: metrics.height + 3
        FontMetrics { id: metrics; font: sentenceText.font }
        Behavior on text {
            SequentialAnimation {
                NumberAnimation { target: sentenceText; property: "opacity"; to: 0; duration: 90 }
                PropertyAction {}
                NumberAnimation { target: sentenceText; property: "opacity"; to: 1; duration: 90 }
            }
        }
    }
}
