#pragma once

#include "dictation/overlay/MessageText.h"
#include "dictation/overlay/PillAnimator.h"
#include "dictation/overlay/WaveBars.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <memory>

class QPainter;

// Everything needed to draw the pill at one moment.
struct PillFrame
{
    PillGeometry geometry;
    std::array<WaveBars::Bar, WaveBars::barCount> bars;
    std::array<WaveBars::ThinkingBar, WaveBars::thinkingCount> thinking;
    std::shared_ptr<const MessageText> message; // absent before the first message
    QString symbol;
    QColor accent;
};

// Draws the pill with QPainter around a centre point. Without a compositor the window
// cannot blend with the desktop, so the pill is drawn opaque and the window is cut to
// outline(): a flat dark capsule with no shadow instead of a black box.
class PillPainter
{
public:
    void paint(QPainter &painter, const PillFrame &frame, QPointF centre, bool composited);

    // The pill's outline as drawn (with the pop's scale and the shake's shift).
    static QPainterPath outline(const PillGeometry &geometry, QPointF centre);
    // The colour of the pill without a compositor: the fill as it would look over a
    // mid-dark desktop, made opaque.
    static QColor opaque(const QColor &fill);

private:
    void paintWave(QPainter &painter, const PillFrame &frame);
    void paintThinking(QPainter &painter, const PillFrame &frame);
    void paintMessage(QPainter &painter, const PillFrame &frame, double dpr);
    QImage symbolImage(const QString &name, const QColor &colour, double dpr);
    const QImage &shadowImage(const QRectF &pill, double radius, double dpr);

    QHash<QString, QImage> m_symbols;
    // The shadow only changes with the pill's size; it is drawn again only then.
    QImage m_shadow;
    QString m_shadowKey;
};
