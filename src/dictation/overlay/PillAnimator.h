#pragma once

#include "dictation/overlay/Spring.h"

#include <QColor>
#include <QSizeF>

// One animated number: set at once, faded along a timing curve, or carried by a spring.
// Every change starts from the value presented at that moment, so a change that interrupts
// another continues smoothly from wherever the first one had got to.
class AnimatedValue
{
public:
    enum class Curve { Linear, EaseOut, EaseInOut };

    explicit AnimatedValue(double value = 0)
        : m_to(value)
    {
    }

    double value(double t) const;
    double target() const { return m_to; }
    bool busy(double t) const;

    void set(double value);
    // Moves to value over duration after delay, holding the present value during the delay.
    void tween(double value, double now, double duration, double delay = 0, Curve curve = Curve::EaseOut);
    void spring(double value, double now);

    static double ease(Curve curve, double progress);

private:
    enum class Kind { Still, Tween, Spring } m_kind = Kind::Still;
    double m_from = 0;
    double m_to = 0;
    double m_start = 0;
    double m_duration = 0;
    Curve m_curve = Curve::Linear;
    Spring m_spring;
};

// The pill's presented look at a moment: the part that animates between phases.
struct PillGeometry
{
    double width = 0;
    double height = 0;
    double radius = 0;
    QColor fill;
    QColor border;
    double shadowOpacity = 0;
    double waveOpacity = 0;
    double dotOpacity = 0;
    double thinkingOpacity = 0;
    double messageOpacity = 0;
    double dotX = 0; // record dot's centre, from the pill's centre
    double waveX = 0; // wave's left edge, from the pill's centre
    double scale = 1; // learned pop
    double shiftX = 0; // error shake
};

// The transitions of the pill: morphs on a spring, fades, colour changes, the record dot's
// breathing and the two message motions. Times are seconds on a monotonic clock.
class PillAnimator
{
public:
    enum class Layer { Shadow, Wave, Dot, Thinking, Message };
    enum class Motion { None, Pop, Shake };

    PillAnimator();

    void morph(QSizeF size, const QColor &fill, const QColor &border, double now);
    void fade(Layer layer, double opacity, double now, double duration, double delay = 0);
    // Places the record dot and the wave for a pill of the given width.
    void slideIndicators(double pillWidth, bool animated, double now);
    void startBreathing(double now);
    void stopBreathing();
    void startMotion(Motion motion, double now);

    PillGeometry at(double t) const;
    // Whether anything still moves at t (the breathing dot does not count: it is drawn
    // only while the wave is drawn anyway).
    bool busy(double t) const;

    QSizeF targetSize() const { return { m_width.target(), m_height.target() }; }
    double targetOpacity(Layer layer) const { return opacity(layer).target(); }
    bool breathing() const { return m_breatheStart >= 0; }

    static constexpr double colourDuration = 0.25;

private:
    AnimatedValue &opacity(Layer layer);
    const AnimatedValue &opacity(Layer layer) const;
    double dotOpacity(double t) const;
    double motionValue(double t, double *shift) const;

    AnimatedValue m_width, m_height, m_radius;
    AnimatedValue m_fillR, m_fillG, m_fillB, m_fillA;
    AnimatedValue m_borderR, m_borderG, m_borderB, m_borderA;
    AnimatedValue m_shadow, m_wave, m_dot, m_thinking, m_message;
    AnimatedValue m_dotX, m_waveX;
    double m_breatheStart = -1;
    Motion m_motion = Motion::None;
    double m_motionStart = 0;
};
