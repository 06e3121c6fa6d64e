/*
 * Computes how the pill looks at a given time from a set of independently animated numbers. Calls
 * such as morph, fade and startMotion only record targets and start times; at(t) then evaluates
 * everything for that moment without changing state, and busy(t) tells whether further frames
 * would differ. The times passed to all of them must come from the same clock. The breathing and
 * the pop or shake are not AnimatedValues: they are computed from their start times and laid over
 * the rest.
 */
#include "dictation/overlay/PillAnimator.h"

#include "dictation/overlay/OverlayStyle.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The standard cubic timing curves through (0, 0) and (1, 1).
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    // One coordinate of a cubic Bezier curve from 0 to 1 with control values a and b, at curve
    // parameter s.
    auto bez = [](double a, double b, double s) {
        return 3 * a * s * (1 - s) * (1 - s) + 3 * b * s * s * (1 - s) + s * s * s;
    };
    double lo = 0, hi = 1, s = x;
    // x is elapsed time, not the curve parameter, so the matching s is found by bisection. This
    // relies on the curve's x rising with s, which holds for control values x1 and x2 between 0
    // and 1. For ease-in-out, x = 0.5 gives s = 0.5 and the result 0.5.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < x)
            lo = s;
        else
            hi = s;
    }
    return bez(y1, y2, s);
}

// The wait before the first breath and the time of one swing are in seconds, so a full breath
// takes 1.8 s. The last value is the opacity at the lowest point.
constexpr double breatheDelay = 0.3;
constexpr double breatheHalfCycle = 0.9;
constexpr double breatheLow = 0.45;

// A track of values at fractions of its duration. Only the first count entries are used; the rest
// is padding. Times must ascend from 0 to 1.
struct Keyframes
{
    std::array<double, 6> values;
    std::array<double, 6> times;
    int count;
    double duration;
};

// Seconds between startMotion and the first keyframe; until then the pill keeps its normal scale
// and place.
constexpr double motionDelay = 0.12;
// Scale of the learned pop; offsets of the error shake.
constexpr Keyframes pop { { 1, 1.09, 0.98, 1, 0, 0 }, { 0, 0.35, 0.7, 1, 0, 0 }, 4, 0.5 };
// Like the pop, which starts and ends at scale 1, the shake starts and ends at its neutral value,
// 0, so the pill does not jump when a motion begins or ends.
constexpr Keyframes shake { { 0, -5, 4, -2.5, 1, 0 }, { 0, 0.2, 0.45, 0.65, 0.85, 1 }, 6, 0.42 };

// Interpolates linearly inside the segment that holds progress. For the pop, 0.525 is halfway
// between 0.35 and 0.7, which gives a scale halfway from 1.09 to 0.98, that is 1.035.
double keyframeValue(const Keyframes &k, double progress)
{
    for (int i = 1; i < k.count; ++i) {
        if (progress <= k.times[i]) {
            const double span = k.times[i] - k.times[i - 1];
            const double f = span > 0 ? (progress - k.times[i - 1]) / span : 1;
            return k.values[i - 1] + (k.values[i] - k.values[i - 1]) * f;
        }
    }
    return k.values[k.count - 1];
}

} // namespace

double AnimatedValue::ease(Curve curve, double p)
{
    p = std::clamp(p, 0.0, 1.0);
    switch (curve) {
    case Curve::Linear:
        return p;
    case Curve::EaseOut:
        return cubicBezier(0, 0, 0.58, 1, p);
    case Curve::EaseInOut:
        return cubicBezier(0.42, 0, 0.58, 1, p);
    }
    return p;
}

double AnimatedValue::value(double t) const
{
    switch (m_kind) {
    case Kind::Still:
        return m_to;
    case Kind::Spring:
        return m_spring.value(t);
    case Kind::Tween:
        // m_start already includes the delay, so the old value holds until then. The duration
        // check below also keeps a zero duration from reaching the division.
        if (t <= m_start)
            return m_from;
        if (m_duration <= 0 || t >= m_start + m_duration)
            return m_to;
        return m_from + (m_to - m_from) * ease(m_curve, (t - m_start) / m_duration);
    }
    return m_to;
}

bool AnimatedValue::busy(double t) const
{
    switch (m_kind) {
    case Kind::Still:
        return false;
    case Kind::Spring:
        return !m_spring.settled(t);
    case Kind::Tween:
        // A tween still waiting out its delay counts as busy, otherwise drawing could stop before
        // it begins.
        return t < m_start + m_duration;
    }
    return false;
}

void AnimatedValue::set(double value)
{
    m_kind = Kind::Still;
    m_to = value;
}

void AnimatedValue::tween(double value, double now, double duration, double delay, Curve curve)
{
    // Must be read before m_to changes, because value() itself depends on m_to.
    const double from = this->value(now);
    m_to = value;
    // Nothing to travel, so the value rests at once and does not keep busy() true for the whole
    // duration.
    if (from == value) {
        m_kind = Kind::Still;
        return;
    }
    m_kind = Kind::Tween;
    m_from = from;
    m_start = now + delay;
    m_duration = duration;
    m_curve = curve;
}

void AnimatedValue::spring(double value, double now)
{
    const double from = this->value(now);
    m_to = value;
    if (from == value) {
        m_kind = Kind::Still;
        return;
    }
    m_kind = Kind::Spring;
    // Only the position is taken over from an interrupted change; the new spring is given no
    // speed.
    m_spring = Spring(from, value, now);
}

PillAnimator::PillAnimator()
{
    using namespace OverlayStyle;
    m_width.set(restSize.width());
    m_height.set(restSize.height());
    m_radius.set(restSize.height() / 2);
    const QColor fill = fillRest(), border = borderRest();
    m_fillR.set(fill.redF());
    m_fillG.set(fill.greenF());
    m_fillB.set(fill.blueF());
    m_fillA.set(fill.alphaF());
    m_borderR.set(border.redF());
    m_borderG.set(border.greenF());
    m_borderB.set(border.blueF());
    m_borderA.set(border.alphaF());
    // The dot and wave are invisible at rest, so they can wait at their places for the listening
    // pill.
    slideIndicators(listeningSize.width(), false, 0);
}

// The radius aims for half the height, which makes the settled pill a capsule. Width, height and
// radius run on separate springs, while the colours fade linearly in 0.25 s.
void PillAnimator::morph(QSizeF size, const QColor &fill, const QColor &border, double now)
{
    m_width.spring(size.width(), now);
    m_height.spring(size.height(), now);
    m_radius.spring(size.height() / 2, now);
    const auto curve = AnimatedValue::Curve::Linear;
    m_fillR.tween(fill.redF(), now, colourDuration, 0, curve);
    m_fillG.tween(fill.greenF(), now, colourDuration, 0, curve);
    m_fillB.tween(fill.blueF(), now, colourDuration, 0, curve);
    m_fillA.tween(fill.alphaF(), now, colourDuration, 0, curve);
    m_borderR.tween(border.redF(), now, colourDuration, 0, curve);
    m_borderG.tween(border.greenF(), now, colourDuration, 0, curve);
    m_borderB.tween(border.blueF(), now, colourDuration, 0, curve);
    m_borderA.tween(border.alphaF(), now, colourDuration, 0, curve);
}

AnimatedValue &PillAnimator::opacity(Layer layer)
{
    // Reuses the const lookup. Casting const away is allowed here because this overload is called
    // on a non-const object.
    return const_cast<AnimatedValue &>(std::as_const(*this).opacity(layer));
}

const AnimatedValue &PillAnimator::opacity(Layer layer) const
{
    switch (layer) {
    case Layer::Shadow:
        return m_shadow;
    case Layer::Wave:
        return m_wave;
    case Layer::Dot:
        return m_dot;
    case Layer::Thinking:
        return m_thinking;
    case Layer::Message:
        break;
    }
    return m_message;
}

void PillAnimator::fade(Layer layer, double value, double now, double duration, double delay)
{
    opacity(layer).tween(value, now, duration, delay);
}

void PillAnimator::slideIndicators(double pillWidth, bool animated, double now)
{
    // Turns an inset from the pill's left end into an offset from its centre: for the 188 wide
    // pill the dot lands at 17 - 94 = -77 and the wave at -64.
    const double dot = OverlayStyle::dotInset - pillWidth / 2;
    const double wave = OverlayStyle::waveInset - pillWidth / 2;
    if (animated) {
        m_dotX.spring(dot, now);
        m_waveX.spring(wave, now);
    } else {
        m_dotX.set(dot);
        m_waveX.set(wave);
    }
}

void PillAnimator::startBreathing(double now)
{
    m_breatheStart = now + breatheDelay;
}

void PillAnimator::stopBreathing()
{
    // A negative start means not breathing, so the clock must not give negative times. The dot
    // then follows its own fade again.
    m_breatheStart = -1;
}

// There is one motion at a time, and a new one replaces a running one. The motion is not cleared
// when it ends; motionValue and busy compare times instead.
void PillAnimator::startMotion(Motion motion, double now)
{
    m_motion = motion;
    m_motionStart = now + motionDelay;
}

double PillAnimator::dotOpacity(double t) const
{
    // The breathing replaces the fade once it has begun, as a later animation of the same
    // property would: 1 down to 0.45 and back, on an ease-in-out curve.
    if (m_breatheStart < 0 || t < m_breatheStart)
        return m_dot.value(t);
    // Odd half cycles run backwards. After 1.35 s, cycles is 1.5, so p is 0.5 on the way back up
    // and the opacity is 1 - 0.55 * 0.5 = 0.725.
    const double cycles = (t - m_breatheStart) / breatheHalfCycle;
    const double half = std::floor(cycles);
    double p = cycles - half;
    if (std::fmod(half, 2) != 0)
        p = 1 - p;
    return 1 + (breatheLow - 1) * AnimatedValue::ease(AnimatedValue::Curve::EaseInOut, p);
}

// Returns the scale and writes the sideways shift; the motion that does not use one of them leaves
// it neutral.
double PillAnimator::motionValue(double t, double *shift) const
{
    *shift = 0;
    if (m_motion == Motion::None || t < m_motionStart)
        return 1;
    const Keyframes &k = m_motion == Motion::Pop ? pop : shake;
    if (t >= m_motionStart + k.duration)
        return 1;
    // The easing bends the progress over the whole track, not within single segments.
    const double p = AnimatedValue::ease(AnimatedValue::Curve::EaseOut, (t - m_motionStart) / k.duration);
    if (m_motion == Motion::Pop)
        return keyframeValue(k, p);
    *shift = keyframeValue(k, p);
    return 1;
}

PillGeometry PillAnimator::at(double t) const
{
    PillGeometry g;
    g.width = m_width.value(t);
    g.height = m_height.value(t);
    g.radius = std::max(0.0, m_radius.value(t));
    auto channel = [&](const AnimatedValue &v) { return float(std::clamp(v.value(t), 0.0, 1.0)); };
    g.fill = QColor::fromRgbF(channel(m_fillR), channel(m_fillG), channel(m_fillB), channel(m_fillA));
    g.border
        = QColor::fromRgbF(channel(m_borderR), channel(m_borderG), channel(m_borderB), channel(m_borderA));
    g.shadowOpacity = m_shadow.value(t);
    g.waveOpacity = m_wave.value(t);
    g.dotOpacity = dotOpacity(t);
    g.thinkingOpacity = m_thinking.value(t);
    g.messageOpacity = m_message.value(t);
    g.dotX = m_dotX.value(t);
    g.waveX = m_waveX.value(t);
    g.scale = motionValue(t, &g.shiftX);
    return g;
}

bool PillAnimator::busy(double t) const
{
    // A newly added AnimatedValue member must be listed here too, or busy could report rest while
    // it is still moving.
    for (const AnimatedValue *v : { &m_width, &m_height, &m_radius, &m_fillR, &m_fillG, &m_fillB, &m_fillA,
             &m_borderR, &m_borderG, &m_borderB, &m_borderA, &m_shadow, &m_wave, &m_dot, &m_thinking,
             &m_message, &m_dotX, &m_waveX }) {
        if (v->busy(t))
            return true;
    }
    if (m_motion != Motion::None) {
        const double duration = m_motion == Motion::Pop ? pop.duration : shake.duration;
        if (t < m_motionStart + duration)
            return true;
    }
    return false;
}
