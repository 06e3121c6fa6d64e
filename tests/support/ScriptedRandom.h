#pragma once

#include "platform/RandomSource.h"

#include <QList>
#include <QtGlobal>

// A repeatable random source: either a fixed list of values handed out in a cycle, or a
// seeded linear congruential sequence. Two instances with the same script give the same
// numbers, so a test can feed code and its own reference the same noise.
class ScriptedRandom final : public RandomSource
{
public:
    explicit ScriptedRandom(quint64 seed = 1)
        : m_state(seed)
    {
    }
    explicit ScriptedRandom(QList<double> cycle)
        : m_cycle(std::move(cycle))
    {
    }

    // Scripted values are returned as they are (they are meant to lie in [low, high]).
    double uniform(double low, double high) override
    {
        ++m_draws;
        if (!m_cycle.isEmpty())
            return m_cycle[int((m_draws - 1) % m_cycle.size())];
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double unit = double(m_state >> 11) / double(1ULL << 53);
        return low + (high - low) * unit;
    }

    qint64 draws() const { return m_draws; }

private:
    QList<double> m_cycle;
    quint64 m_state = 1;
    qint64 m_draws = 0;
};
