/*
 * Puts the pill and its close button on the desktop as two raster windows that switch between a
 * translucent and a masked look as the compositor comes and goes. A frame passed to render is
 * stored by the pill window and drawn at its next paint event, while the button is created on
 * first request and runs its own fade and hover animations. FloatingWindows reports compositor
 * changes to checkCompositor, which hands the new state to the windows that exist. The button's
 * place is derived from the panel's origin, so both move together.
 */
#include "dictation/overlay/OverlayWindows.h"

#include "dictation/overlay/OverlayStyle.h"
#include "platform/FloatingWindows.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

namespace {

// Shared by both windows. The pill adds WindowTransparentForInput on top; the button must not, or
// it would get no clicks.
constexpr Qt::WindowFlags floatingFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
    | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;

// Shown with a user time of 0, which tells the window manager not to activate it.
void neverActivate(QWindow *window)
{
    window->setProperty("_q_showWithoutActivating", true);
}

void useAlpha(QWindow *window, bool alpha)
{
    // Starts from the window's present format so that only the alpha size changes. It has to run
    // before create(), because the native window takes its format when it is created.
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(alpha ? 8 : 0);
    window->setFormat(format);
}

const QPointF pillCentre(OverlayStyle::pillCentreX, OverlayStyle::pillCentreY);

// The pixels the painter covers at least half of, as the window's shape: the edge of the
// shaped window then follows the drawn edge of the pill.
QRegion shapeOf(const QPainterPath &outline)
{
    // One image pixel stands for one logical pixel of the panel, so the resulting region is
    // already in window coordinates and can go to setMask as it is.
    QImage coverage(
        int(OverlayStyle::panelWidth), int(OverlayStyle::panelHeight), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    QPainter painter(&coverage);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, Qt::black);
    painter.end();
    return QRegion(QBitmap::fromImage(coverage.createAlphaMask(Qt::ThresholdAlphaDither)));
}

} // namespace

// Flags, format and size are set before create() so that the native window is made with them;
// prepare gets the window once it exists. Alpha is requested even without a compositor, because a
// format chosen now could not be changed when one starts later.
PillWindow::PillWindow(FloatingWindows &floating, bool composited)
    : m_floating(floating)
    , m_composited(composited)
{
    setFlags(floatingFlags | Qt::WindowTransparentForInput);
    neverActivate(this);
    setTitle(QStringLiteral("Sayvo"));
    useAlpha(this, true);
    resize(int(OverlayStyle::panelWidth), int(OverlayStyle::panelHeight));
    create();
    m_floating.prepare(this);
}

void PillWindow::setComposited(bool composited)
{
    if (composited == m_composited)
        return;
    m_composited = composited;
    // Emptying m_shape makes setFrame build the mask again. Without this, an outline equal to the
    // remembered one would leave the window unmasked after the compositor stops.
    m_shape = QRegion();
    if (composited)
        setMask(QRegion());
    setFrame(m_frame);
}

void PillWindow::setFrame(const PillFrame &frame)
{
    m_frame = frame;
    if (!m_composited) {
        // Without a compositor the window's shape is the pill, so nothing dark shows around
        // it; only a changed outline is worked out and sent to the server.
        const PillGeometry &g = frame.geometry;
        // These five numbers fix the outline. Colours and opacities are left out, so a plain fade
        // does not rasterise the shape again.
        const std::array<double, 5> outline { g.width, g.height, g.radius, g.scale, g.shiftX };
        if (outline != m_outline || m_shape.isEmpty()) {
            m_outline = outline;
            QRegion shape = shapeOf(PillPainter::outline(g, pillCentre));
            // Qt takes an empty region as "no mask", which would expose the whole panel as a solid
            // box. A pill of zero width therefore keeps a single pixel at its centre.
            if (shape.isEmpty())
                shape = QRegion(int(pillCentre.x()), int(pillCentre.y()), 1, 1);
            if (shape != m_shape) {
                m_shape = shape;
                setMask(shape);
            }
        }
    }
    update();
}

void PillWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode overwrites the old pixels. Blending a transparent colour over them would change
    // nothing, and the previous frame would stay visible. Without a compositor the ground is the
    // pill's own opaque colour, so partly covered edge pixels inside the mask blend into it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()),
        m_composited ? QColor(Qt::transparent) : PillPainter::opaque(m_frame.geometry.fill));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.paint(painter, m_frame, pillCentre, m_composited);
}

CloseButtonWindow::CloseButtonWindow(FloatingWindows &floating, bool composited)
    : m_floating(floating)
    , m_composited(composited)
    , m_fade(new QVariantAnimation(this))
    , m_hoverAnimation(new QVariantAnimation(this))
{
    setFlags(floatingFlags);
    neverActivate(this);
    setTitle(QStringLiteral("Sayvo"));
    useAlpha(this, true);
    const int side = int(OverlayStyle::closeButtonSize);
    resize(side, side);
    create();
    // Set to the opposite value on purpose: setComposited returns early when nothing changes, and
    // here it must run once to apply the first mask.
    m_composited = !composited;
    setComposited(composited);

    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_alpha = v.toDouble();
        update();
    });
    // Runs at the end of both fades, but not after stop(). Checking m_shown keeps the window up
    // after a fade-in and hides it only after a fade-out.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            QWindow::hide();
    });
    m_hoverAnimation->setDuration(hoverMs);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_hoverAmount = v.toDouble();
        update();
    });
}

void CloseButtonWindow::setComposited(bool composited)
{
    if (composited == m_composited)
        return;
    m_composited = composited;
    const int side = int(OverlayStyle::closeButtonSize);
    setMask(composited ? QRegion() : QRegion(0, 0, side, side, QRegion::Ellipse));
    update();
}

// Restarts from fully transparent even if the button is already up. Hover is reset at once, so a
// highlight left from the last showing does not reappear.
void CloseButtonWindow::fadeIn()
{
    m_shown = true;
    setHover(false, false);
    m_fade->stop();
    m_alpha = 0;
    // A button still visible from an unfinished fade-out is not shown again; only its fade is
    // turned round.
    if (!isVisible()) {
        m_floating.prepare(this);
        QWindow::show();
    }
    m_fade->setDuration(fadeInMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

// m_shown drops at the start of the fade, so for the remaining 100 ms the button counts as gone
// and ignores clicks. A second call does nothing.
void CloseButtonWindow::fadeOut()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_fade->stop();
    m_fade->setDuration(fadeOutMs);
    // Begins at the present alpha: interrupted at 0.4 while fading in, the button goes from 0.4 to
    // 0 without a flash.
    m_fade->setStartValue(m_alpha);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

void CloseButtonWindow::setHover(bool on, bool animated)
{
    m_hover = on;
    m_hoverAnimation->stop();
    if (!animated) {
        m_hoverAmount = on ? 1 : 0;
        update();
        return;
    }
    // Leaving halfway through the highlight turns back from the amount reached so far, not from 1.
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(on ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

bool CloseButtonWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        setHover(true, true);
    else if (event->type() == QEvent::Leave)
        setHover(false, true);
    return QRasterWindow::event(event);
}

// Acts on the press, not the release.
void CloseButtonWindow::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_shown && event->button() == Qt::LeftButton && m_onClick)
        m_onClick();
}

void CloseButtonWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintButton(painter, m_composited);
}

// Uses the current fade and hover state, so a composited snapshot taken before fadeIn is fully
// transparent. A 22 pixel button at a ratio of 2 gives a 44 by 44 image.
QImage CloseButtonWindow::snapshot(double devicePixelRatio, bool composited) const
{
    QImage image(size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintButton(painter, composited);
    return image;
}

void CloseButtonWindow::paintButton(QPainter &painter, bool composited) const
{
    const QRectF box { QPointF(0, 0), QSizeF(size()) };
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(
        box, composited ? QColor(Qt::transparent) : PillPainter::opaque(OverlayStyle::fillActive()));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without a compositor the window cannot fade; it draws the button fully.
    const double alpha = composited ? m_alpha : 1.0;
    // Hover blends both opacities linearly: at 0.5 the circle has 0.18 and the cross 0.89.
    const double fill = 0.12 + (0.24 - 0.12) * m_hoverAmount;
    const double stroke = 0.78 + (1.0 - 0.78) * m_hoverAmount;
    painter.setPen(Qt::NoPen);
    // With a compositor the pill shows through the translucent circle; without one the
    // window's background above is the pill's own colour.
    painter.setBrush(QColor::fromRgbF(1, 1, 1, float(fill * alpha)));
    painter.drawEllipse(box);
    QPen pen(QColor::fromRgbF(1, 1, 1, float(stroke * alpha)), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double w = box.width(), h = box.height(), in = 7.5;
    // One path, so the translucent strokes do not add up where they cross.
    QPainterPath cross;
    cross.moveTo(in, in);
    cross.lineTo(w - in, h - in);
    cross.moveTo(w - in, in);
    cross.lineTo(in, h - in);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(cross);
}

OverlayWindows::OverlayWindows(FloatingWindows &floating)
    : m_floating(floating)
    , m_composited(floating.hasCompositor())
    , m_pill(std::make_unique<PillWindow>(floating, m_composited))
{
    m_floating.setOnCompositorChange([this] { checkCompositor(); });
}

// Asks for the state again and ignores reports that change nothing. A button created later gets
// the current value from m_composited.
void OverlayWindows::checkCompositor()
{
    const bool composited = m_floating.hasCompositor();
    if (composited == m_composited)
        return;
    m_composited = composited;
    m_pill->setComposited(composited);
    if (m_close)
        m_close->setComposited(composited);
}

OverlayWindows::~OverlayWindows()
{
    // The registered callback captures this object, so it must be removed before the object is
    // gone.
    m_floating.setOnCompositorChange({});
}

// The button's centre lies at 230 + 109 - 18 = 321 across and 54 down; taking off half its size of
// 11 gives the offset (310, 43).
QPoint OverlayWindows::closeButtonOffset()
{
    using namespace OverlayStyle;
    const double half = closeButtonSize / 2;
    return QPoint(int(std::lround(pillCentreX + handsFreeSize.width() / 2 - closeButtonInset - half)),
        int(std::lround(pillCentreY - half)));
}

QPoint OverlayWindows::origin() const
{
    return m_pill->position();
}

void OverlayWindows::setOrigin(QPoint origin)
{
    m_pill->setPosition(origin);
    if (m_close)
        m_close->setPosition(origin + closeButtonOffset());
}

void OverlayWindows::show()
{
    m_pill->show();
}

void OverlayWindows::render(const PillFrame &frame)
{
    m_pill->setFrame(frame);
}

void OverlayWindows::showCloseButton()
{
    if (!m_close) {
        m_close = std::make_unique<CloseButtonWindow>(m_floating, m_composited);
        // Looks up m_onClose at click time, so setOnClose works before or after the button is
        // created.
        m_close->setOnClick([this] {
            if (m_onClose)
                m_onClose();
        });
    }
    m_close->setPosition(origin() + closeButtonOffset());
    m_close->fadeIn();
}

void OverlayWindows::hideCloseButton()
{
    if (m_close)
        m_close->fadeOut();
}

bool OverlayWindows::closeButtonShown() const
{
    return m_close && m_close->shown();
}

void OverlayWindows::setOnClose(std::function<void()> onClose)
{
    m_onClose = std::move(onClose);
}

// fadeOut comes first because it clears m_shown; hide then removes the button at once instead of
// waiting for the fade.
void OverlayWindows::withdraw()
{
    if (m_close) {
        m_close->fadeOut();
        m_close->hide();
    }
    m_pill->hide();
}
