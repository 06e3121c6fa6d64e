/*
 * Moves the bars of the listening wave and computes the pulse of the processing bars. advance()
 * first lets m_envelope follow the level, then scrolls and recycles bars, whose heights come from
 * that envelope, and last calls layOut() to turn the scroll offset into positions.
 * animateThinking() depends on the clock time alone.
 */
#include "dictation/overlay/WaveBars.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double riseTime = 0.025;
constexpr double fallTime = 0.11;
constexpr double lowestJitter = 0.82;
constexpr double thinkingRate = 1.1; // pulses per second
constexpr double thinkingLag = 0.75; // radians between neighbours
constexpr double thinkingRest = 3;
constexpr double thinkingGrow = 13;
} // namespace

WaveBars::WaveBars(std::function<double()> random)
    : m_random(std::move(random))
{
    reset();
    for (int i = 0; i < thinkingCount; ++i)
        m_thinking[i].x = (i - 2) * thinkingSpacing;
}

void WaveBars::reset()
{
    m_envelope = 0;
    m_scrollOffset = 0;
    for (Bar &bar : m_bars) {
        bar.height = restHeight;
        bar.opacity = restOpacity;
    }
    layOut();
}

void WaveBars::advance(double dt, double target)
{
    const double tau = target > m_envelope ? riseTime : fallTime;
    // For a steady target the exponential step gives the same result at any frame rate: 25 ms of
    // rising covers 63% of the distance, in one frame or in several.
    m_envelope += (target - m_envelope) * (1 - std::exp(-dt / tau));
    m_scrollOffset += scrollSpeed * dt;
    // A late frame may pass several pitches: 0.1 s scrolls 8.2, which from offset 0 recycles one
    // bar and leaves 2.95.
    while (m_scrollOffset >= pitch) {
        m_scrollOffset -= pitch;
        recycleLeftmost();
    }
    layOut();
}

void WaveBars::recycleLeftmost()
{
    Bar bar = m_bars.front();
    std::move(m_bars.begin() + 1, m_bars.end(), m_bars.begin());
    const double jitter = lowestJitter + (1 - lowestJitter) * std::clamp(m_random(), 0.0, 1.0);
    const double e = jitter * m_envelope;
    bar.height = restHeight + growHeight * e;
    bar.opacity = restOpacity + (1 - restOpacity) * std::min(1.6 * e, 1.0);
    m_bars.back() = bar;
    ++m_recycled;
}

void WaveBars::layOut()
{
    // The last bar's centre stays between 148.8 and 154.05, beyond waveWidth, so a recycled bar
    // changes its height outside the wave.
    for (int i = 0; i < barCount; ++i)
        m_bars[i].x = i * pitch + firstBarX - m_scrollOffset;
}

void WaveBars::animateThinking(double t)
{
    const double phi = 2 * std::numbers::pi * thinkingRate * t;
    for (int i = 0; i < thinkingCount; ++i) {
        // Cubing keeps a bar low for longer and narrows its peak: halfway up, 0.5 becomes 0.125, a
        // height of about 4.6.
        const double b = std::pow(0.5 + 0.5 * std::sin(phi - thinkingLag * i), 3);
        m_thinking[i].height = thinkingRest + thinkingGrow * b;
        m_thinking[i].opacity = 0.35 + 0.65 * b;
    }
}

QPainterPath WaveBars::barShape(double w, double h)
{
    // Two cubic curves through the bar's top and bottom centre; the control points stand
    // out past the sides so the ends come out round and the middle slightly full.
    const double r = w / 2;
    const double k = r * 0.98 * 1.3;
    QPainterPath path;
    path.moveTo(r, h);
    path.cubicTo(r + k, h - 0.22 * h, r + k, h - 0.68 * h, r, 0);
    path.cubicTo(r - k, h - 0.68 * h, r - k, h - 0.22 * h, r, h);
    path.closeSubpath();
    return path;
}
