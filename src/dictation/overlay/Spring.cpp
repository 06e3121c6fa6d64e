/*
 * Evaluates a damped spring as a plain function of time, so nothing is stepped or stored between
 * calls. The constructor fixes the duration, zero when both ends are equal, and value() then
 * scales displacement(), which starts at 1 and dies away to 0, onto the distance between m_from
 * and m_to.
 */
#include "dictation/overlay/Spring.h"

#include <cmath>

namespace {
const double omega0 = std::sqrt(Spring::stiffness / Spring::mass);
const double zeta = Spring::damping / (2 * std::sqrt(Spring::stiffness * Spring::mass));
constexpr double settleFraction = 0.001;
} // namespace

Spring::Spring(double from, double to, double start)
    : m_from(from)
    , m_to(to)
    , m_start(start)
    , m_duration(from == to ? 0 : settlingDuration())
{
}

double Spring::displacement(double t)
{
    if (zeta < 1) {
        const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * omega0 * t)
            * (std::cos(omegaD * t) + (zeta * omega0 / omegaD) * std::sin(omegaD * t));
    }
    // Critically damped or slower: no overshoot.
    return std::exp(-omega0 * t) * (1 + omega0 * t);
}

double Spring::settlingDuration()
{
    if (zeta < 1) {
        // The oscillation never leaves the decaying envelope; end where the envelope does.
        const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
        // With the constants in the header zeta * omega0 is 11 and omegaD about 12.6, so the
        // amplitude is about 1.33 and the duration ln(1327) / 11, about 0.65 s.
        const double amplitude = std::sqrt(1 + std::pow(zeta * omega0 / omegaD, 2));
        return std::log(amplitude / settleFraction) / (zeta * omega0);
    }
    double t = 0;
    while (displacement(t) > settleFraction)
        t += 0.001;
    return t;
}

double Spring::value(double t) const
{
    if (t <= m_start)
        return m_from;
    if (settled(t))
        return m_to;
    return m_to + (m_from - m_to) * displacement(t - m_start);
}
