#pragma once

#include <QList>
#include <QPainterPath>
#include <array>
#include <functional>

// What moves inside the pill every frame: the listening wave (30 bars scrolling left, each
// recycled at the right end with the height of the sound at that moment) and the five
// pulsing bars of the processing pill. Heights and positions only; drawing is elsewhere.
class WaveBars
{
public:
    static constexpr int barCount = 30;
    static constexpr double pitch = 5.25;
    static constexpr double firstBarX = 1.8;
    static constexpr double scrollSpeed = 82; // per second
    static constexpr double barWidth = 3.6;
    static constexpr double restHeight = 2.5;
    static constexpr double growHeight = 20.5;
    static constexpr double restOpacity = 0.45;
    static constexpr double waveWidth = 144;

    static constexpr int thinkingCount = 5;
    static constexpr double thinkingSpacing = 7.5;

    struct Bar
    {
        double x = 0; // centre, from the wave's left edge
        double height = restHeight;
        double opacity = restOpacity;
    };

    struct ThinkingBar
    {
        double x = 0; // centre, from the pill's centre
        double height = 3;
        double opacity = 1;
    };

    // random returns a number uniformly drawn from [0, 1].
    explicit WaveBars(std::function<double()> random);

    // A new listening: flat bars, no scroll, no level.
    void reset();
    // One frame of listening: dt seconds since the previous one, target the level's height.
    void advance(double dt, double target);
    // One frame of processing at clock time t (seconds): the pulse comes from the clock.
    void animateThinking(double t);

    const std::array<Bar, barCount> &bars() const { return m_bars; }
    const std::array<ThinkingBar, thinkingCount> &thinkingBars() const { return m_thinking; }
    double envelope() const { return m_envelope; }
    double scrollOffset() const { return m_scrollOffset; }
    int recycledCount() const { return m_recycled; }

    // The rounded, slightly bulging outline of one bar of the given size, in the bar's own
    // coordinates (origin at the top left of its box).
    static QPainterPath barShape(double width, double height);

private:
    void recycleLeftmost();
    void layOut();

    std::function<double()> m_random;
    std::array<Bar, barCount> m_bars;
    std::array<ThinkingBar, thinkingCount> m_thinking;
    double m_envelope = 0;
    double m_scrollOffset = 0;
    int m_recycled = 0;
};
