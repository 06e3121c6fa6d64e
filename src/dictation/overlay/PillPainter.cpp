/*
 * Draws one PillFrame around a centre point, bottom to top: shadow, fill, sheen, record dot, wave,
 * thinking bars, message and border. The painter's origin is moved to the pill's centre and scaled
 * first, so the helpers work in coordinates relative to that centre. The layers from the sheen to
 * the message are clipped to the pill, which hides what does not fit while its size changes. The
 * shadow and the symbols are kept as images between frames. outline and opaque give the pill's
 * shape and solid colour for windows without a compositor.
 */
#include "dictation/overlay/PillPainter.h"

#include "base/SymbolIcons.h"
#include "dictation/overlay/OverlayStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace {

QRectF pillRect(const PillGeometry &g)
{
    return { -g.width / 2, -g.height / 2, g.width, g.height };
}

QColor withAlpha(QColor colour, double factor)
{
    // Scales the alpha the colour already has instead of replacing it.
    colour.setAlphaF(float(std::clamp(colour.alphaF() * factor, 0.0, 1.0)));
    return colour;
}

// The wave fades in at its right end and out at its left end.
double waveMask(double x)
{
    const double f = x / WaveBars::waveWidth;
    if (f <= 0 || f >= 1)
        return 0;
    // The ramps cover the first 16% and the last 10% of the width: both 8% and 95% of the way
    // along give 0.5.
    if (f < 0.16)
        return f / 0.16;
    if (f > 0.9)
        return (1 - f) / 0.1;
    return 1;
}

// The dot's diameter, and how far the glow reaches beyond its edge: the glow's radius is 3.5 + 4 =
// 7.5.
constexpr double dotSize = 7;
constexpr double dotGlow = 4;
constexpr double shadowBlur = 10;
constexpr double shadowDrop = 3;
constexpr double shadowAlpha = 0.35;

} // namespace

QPainterPath PillPainter::outline(const PillGeometry &g, QPointF centre)
{
    QPainterPath path;
    const QRectF rect = pillRect(g);
    // Size and radius animate separately, so the radius may exceed half the shorter side for a
    // while; it is limited to that, as in paint.
    const double r = std::min({ g.radius, rect.width() / 2, rect.height() / 2 });
    path.addRoundedRect(rect, r, r);
    QTransform transform;
    // Points are scaled about the pill's centre first and moved afterwards. This must match the
    // translate and scale in paint, or the window's mask would not follow the drawn edge.
    transform.translate(centre.x() + g.shiftX, centre.y());
    transform.scale(g.scale, g.scale);
    return transform.map(path);
}

// Blends the translucent fill over a fixed dark grey, as if that lay behind the pill. The active
// fill's red becomes 0.075 * 0.9 + 0.3 * 0.1 = 0.0975.
QColor PillPainter::opaque(const QColor &fill)
{
    const QColor under = OverlayStyle::rgba(0.3, 0.3, 0.32, 1);
    const double a = fill.alphaF();
    return QColor::fromRgbF(float(fill.redF() * a + under.redF() * (1 - a)),
        float(fill.greenF() * a + under.greenF() * (1 - a)),
        float(fill.blueF() * a + under.blueF() * (1 - a)), 1.0f);
}

void PillPainter::paint(QPainter &painter, const PillFrame &frame, QPointF centre, bool composited)
{
    const PillGeometry &g = frame.geometry;
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre.x() + g.shiftX, centre.y());
    painter.scale(g.scale, g.scale);
    const QRectF rect = pillRect(g);
    const double r = std::min({ g.radius, rect.width() / 2, rect.height() / 2 });
    painter.setPen(Qt::NoPen);

    if (composited && g.shadowOpacity > 0) {
        // Rendered at the pop's scale as well as the device ratio, so a pill enlarged by the pop
        // keeps a sharp shadow.
        const QImage &shadow = shadowImage(rect, r, dpr * g.scale);
        painter.setOpacity(std::clamp(g.shadowOpacity, 0.0, 1.0));
        // Must equal the margin in shadowImage, so that the pill's place inside the image falls
        // exactly on the pill.
        const double margin = shadowBlur + 1;
        painter.drawImage(QPointF(rect.left() - margin, rect.top() - margin), shadow);
        painter.setOpacity(1);
    }

    painter.setBrush(composited ? g.fill : opaque(g.fill));
    painter.drawRoundedRect(rect, r, r);

    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(rect, r, r);
    painter.setClipPath(clip);

    // A faint white that fades to nothing at 55% of the height; below that the gradient stays
    // transparent.
    QLinearGradient sheen(0, rect.top(), 0, rect.top() + rect.height() * 0.55);
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.07f));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillRect(rect, sheen);

    if (g.dotOpacity > 0.001) {
        painter.setOpacity(std::clamp(g.dotOpacity, 0.0, 1.0));
        const QColor blue = OverlayStyle::recordBlue();
        QRadialGradient glow(QPointF(g.dotX, 0), dotSize / 2 + dotGlow);
        // Full strength holds out to 0.4 of the radius, which is 3 pixels and so hidden under the
        // dot; only the falling part shows around it.
        glow.setColorAt(0.4, withAlpha(blue, 0.9 * 0.6));
        glow.setColorAt(1, withAlpha(blue, 0));
        painter.setBrush(glow);
        painter.drawEllipse(QPointF(g.dotX, 0), dotSize / 2 + dotGlow, dotSize / 2 + dotGlow);
        painter.setBrush(blue);
        painter.drawEllipse(QPointF(g.dotX, 0), dotSize / 2, dotSize / 2);
        painter.setOpacity(1);
    }
    if (g.waveOpacity > 0.001)
        paintWave(painter, frame);
    if (g.thinkingOpacity > 0.001)
        paintThinking(painter, frame);
    if (g.messageOpacity > 0.001 && frame.message)
        paintMessage(painter, frame, dpr * g.scale);
    // Drops the clip before the border is drawn, so its antialiased edge is not cut a second time.
    painter.restore();

    // The border: one device pixel, inside the edge.
    const double pen = 1.0 / dpr;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(g.border, pen));
    // A stroke is centred on its path, so the path moves in by half the pen. At a ratio of 2 the
    // pen is 0.5 wide and the inset 0.25.
    const QRectF inner = rect.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.drawRoundedRect(inner, std::max(0.0, r - pen / 2), std::max(0.0, r - pen / 2));
    painter.restore();
}

void PillPainter::paintWave(QPainter &painter, const PillFrame &frame)
{
    const PillGeometry &g = frame.geometry;
    for (const WaveBars::Bar &bar : frame.bars) {
        // bar.x counts from the wave's left edge, which is what the mask expects; waveX is added
        // only when the bar is placed. The layer's fade goes into the bar's alpha because the
        // painter's opacity is 1 here.
        const double alpha = g.waveOpacity * bar.opacity * waveMask(bar.x);
        if (alpha <= 0.001)
            continue;
        QPainterPath shape = WaveBars::barShape(WaveBars::barWidth, bar.height);
        shape.translate(g.waveX + bar.x - WaveBars::barWidth / 2, -bar.height / 2);
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, float(alpha)));
    }
}

void PillPainter::paintThinking(QPainter &painter, const PillFrame &frame)
{
    const PillGeometry &g = frame.geometry;
    for (const WaveBars::ThinkingBar &bar : frame.thinking) {
        QPainterPath shape = WaveBars::barShape(WaveBars::barWidth, bar.height);
        // Unlike the wave's bars, these are placed from the pill's centre, with no mask at the
        // ends.
        shape.translate(bar.x - WaveBars::barWidth / 2, -bar.height / 2);
        painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, float(g.thinkingOpacity * bar.opacity)));
    }
}

void PillPainter::paintMessage(QPainter &painter, const PillFrame &frame, double dpr)
{
    using namespace OverlayStyle;
    const MessageText &text = *frame.message;
    const double tw = text.width();
    // Icon, gap and text are centred as one block: text 100 wide makes 122, so the icon starts at
    // -61 and the text at -39.
    const double contentWidth = messageIconBox + messageIconGap + tw;
    painter.setOpacity(std::clamp(frame.geometry.messageOpacity, 0.0, 1.0));

    const QImage icon = symbolImage(frame.symbol, frame.accent, dpr);
    // Without an icon its space stays reserved and the text does not move.
    if (!icon.isNull()) {
        const QRectF box(-contentWidth / 2, -messageIconBox / 2, messageIconBox, messageIconBox);
        // The image is centred in the box at its own size, not stretched to fill it.
        const QSizeF size = icon.deviceIndependentSize();
        painter.drawImage(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                              size.width(), size.height()),
            icon);
    }

    const double lineHeight = text.lineHeight();
    const double left = -contentWidth / 2 + messageIconBox + messageIconGap;
    const double top = 0.5 - lineHeight / 2;
    painter.save();
    // Intersecting keeps the pill's clip in force; replacing it would let text spill out while the
    // pill is still growing.
    painter.setClipRect(QRectF(left, top - 2, tw + 1, lineHeight + 4), Qt::IntersectClip);
    double x = left;
    for (const MessageRun &run : text.runs()) {
        const QFont font = MessageText::font(run.highlight);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(text.colour(run));
        // Worked out for each run because a highlighted run may have other metrics. With a line
        // height of 17, ascent 12 and descent 3, the baseline is 0.5 + 12 + 0.5 = 13 below top.
        const double baseline = top + (lineHeight - 1 - std::ceil(metrics.ascent() + metrics.descent())) / 2
            + metrics.ascent() + 0.5;
        painter.drawText(QPointF(x, baseline), run.text);
        x += metrics.horizontalAdvance(run.text);
    }
    painter.restore();
    painter.setOpacity(1);
}

// Keeps only the latest shadow, so a resting pill reuses it while a morph or pop draws it anew for
// new sizes. The returned reference shows the new image after the next call with another key.
const QImage &PillPainter::shadowImage(const QRectF &pill, double r, double dpr)
{
    const QString key = QStringLiteral("%1x%2r%3@%4").arg(pill.width()).arg(pill.height()).arg(r).arg(dpr);
    if (key == m_shadowKey)
        return m_shadow;
    // A soft drop shadow from stacked, widening capsules, then the black underlay that the
    // pill's translucent fill sits on.
    const double margin = shadowBlur + 1;
    // Extra height leaves room for the drop: a 188 by 36 pill needs 210 by 61. The widest capsule
    // reaches 10 + 3 below the pill, inside the 14 available.
    const QSizeF size(pill.width() + 2 * margin, pill.height() + 2 * margin + shadowDrop);
    m_shadow = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_shadow.setDevicePixelRatio(dpr);
    m_shadow.fill(Qt::transparent);
    QPainter p(&m_shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF local(margin, margin, pill.width(), pill.height());
    // Goes from the widest and faintest capsule to the narrowest and strongest; their overlap
    // darkens towards the pill.
    for (int i = int(shadowBlur); i >= 1; --i) {
        const double grow = i;
        const double weight = 1 - double(i) / (shadowBlur + 1);
        p.setBrush(QColor::fromRgbF(0, 0, 0, float(shadowAlpha * weight * weight / 4)));
        p.drawRoundedRect(
            local.adjusted(-grow, -grow, grow, grow).translated(0, shadowDrop), r + grow, r + grow);
    }
    p.setBrush(Qt::black);
    p.drawRoundedRect(local, r, r);
    p.end();
    m_shadowKey = key;
    return m_shadow;
}

QImage PillPainter::symbolImage(const QString &name, const QColor &colour, double dpr)
{
    // The colour's name includes alpha, so shades differing only in opacity get separate images.
    const QString key = name + u'|' + colour.name(QColor::HexArgb) + u'|' + QString::number(dpr);
    auto it = m_symbols.constFind(key);
    if (it != m_symbols.constEnd())
        return *it;
    // The ratio includes the pop's scale, so a pop adds an entry for each new scale. Clearing
    // everything keeps the cache from growing without end.
    if (m_symbols.size() > 32)
        m_symbols.clear();
    const QImage image = SymbolIcons::render(name, colour, OverlayStyle::messageSymbolSize, dpr);
    m_symbols.insert(key, image);
    return image;
}
