#pragma once

// A damped spring from one value to another, released at rest (no initial velocity), as
// the pill's size and indicators move. Solved in closed form, so any time can be asked.
class Spring
{
public:
    static constexpr double damping = 22;
    static constexpr double stiffness = 280;
    static constexpr double mass = 1;

    Spring() = default;
    Spring(double from, double to, double start);

    // The value at time t (seconds); from before start, to once settled.
    double value(double t) const;
    bool settled(double t) const { return t >= m_start + m_duration; }
    double target() const { return m_to; }

    // How long the spring takes until it stays within a thousandth of the distance it
    // travels; the animation ends there, exactly on its target.
    static double settlingDuration();

private:
    static double displacement(double elapsed); // of a unit step, 1 at 0 and 0 at rest
    double m_from = 0;
    double m_to = 0;
    double m_start = 0;
    double m_duration = 0;
};
