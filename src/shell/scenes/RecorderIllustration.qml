import QtQuick
import Sayvo.Shell

// The drawn recorder: its body, the status light, the button and three dots, every length
// scaled by `size` (at 1 the body is 30 × 84). The item's own box is the body; the shadow and
// the light's glow spill past it.
Item {
    id: drawing
    property bool lit: false
    property real size: 1

    implicitWidth: 30 * size
    implicitHeight: 84 * size
    Accessible.ignored: true

    onLitChanged: canvas.requestPaint()
    onSizeChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        // room for the body's shadow (6s blur, 3s down) on every side
        readonly property real margin: 12 * drawing.size
        anchors.centerIn: parent
        width: drawing.implicitWidth + 2 * margin
        height: drawing.implicitHeight + 2 * margin
        renderStrategy: Canvas.Cooperative

        function faded(c, alpha) {
            return Qt.rgba(c.r, c.g, c.b, alpha)
        }
        function roundedRect(ctx, x, y, w, h, r) {
            ctx.beginPath()
            ctx.moveTo(x + r, y)
            ctx.arcTo(x + w, y, x + w, y + h, r)
            ctx.arcTo(x + w, y + h, x, y + h, r)
            ctx.arcTo(x, y + h, x, y, r)
            ctx.arcTo(x, y, x + w, y, r)
            ctx.closePath()
        }
        function circle(ctx, cx, cy, d) {
            ctx.beginPath()
            ctx.arc(cx, cy, d / 2, 0, 2 * Math.PI)
            ctx.closePath()
        }

        onPaint: {
            const s = drawing.size
            const ctx = getContext("2d")
            ctx.reset()
            const x = margin
            const y = margin
            const w = 30 * s
            const h = 84 * s
            const cx = x + w / 2
            const cy = y + h / 2

            // 1. the body with its shadow, then its edge stroked inside
            ctx.save()
            ctx.shadowColor = faded(Colors.ink, 0.1)
            ctx.shadowBlur = 6 * s
            ctx.shadowOffsetX = 0
            ctx.shadowOffsetY = 3 * s
            const body = ctx.createLinearGradient(0, y, 0, y + h)
            body.addColorStop(0, "#ffffff")
            body.addColorStop(1, "#eef2fa")
            ctx.fillStyle = body
            roundedRect(ctx, x, y, w, h, 13 * s)
            ctx.fill()
            ctx.restore()
            ctx.lineWidth = 1
            ctx.strokeStyle = faded(Colors.ink, 0.18)
            roundedRect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, Math.max(0, 13 * s - 0.5))
            ctx.stroke()

            // 2. the status light 12s below the top, the button 24s above the bottom
            ctx.save()
            if (drawing.lit) {
                ctx.shadowColor = Qt.rgba(0xe5 / 255, 0x48 / 255, 0x4d / 255, 0.7)
                ctx.shadowBlur = 3 * s
                ctx.fillStyle = "#e5484d"
            } else {
                ctx.fillStyle = faded(Colors.ink, 0.12)
            }
            circle(ctx, cx, y + 12 * s + 2 * s, 4 * s)
            ctx.fill()
            ctx.restore()

            const buttonCentre = y + h - 24 * s - 7 * s
            ctx.fillStyle = faded(Colors.accent, 0.1)
            circle(ctx, cx, buttonCentre, 14 * s)
            ctx.fill()
            ctx.lineWidth = 1
            ctx.strokeStyle = faded(Colors.accent, 0.45)
            circle(ctx, cx, buttonCentre, Math.max(0, 14 * s - 1))
            ctx.stroke()

            // 3. three dots 32s below the centre
            ctx.fillStyle = faded(Colors.ink, 0.22)
            const dot = 1.8 * s
            const gap = 2.5 * s
            const rowWidth = 3 * dot + 2 * gap
            for (let i = 0; i < 3; ++i) {
                circle(ctx, cx - rowWidth / 2 + dot / 2 + i * (dot + gap), cy + 32 * s, dot)
                ctx.fill()
            }
        }
    }
}
