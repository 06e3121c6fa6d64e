#include "dictation/overlay/LevelMapper.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double gateAboveFloor = 6;
constexpr double floorRisePerSecond = 6;
constexpr double speechMargin = 3;
constexpr double speechRate = 0.5; // 1 / time constant of 2 s
constexpr double headroomAboveSpeech = 7;
constexpr double minimumSpan = 16;
constexpr double curve = 0.85;
constexpr double firstStep = 0.05;
constexpr double longestStep = 0.25;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

LevelMapper::LevelMapper(double noiseFloor, double speechLevel)
    : m_noiseFloor(std::max(finiteOr(noiseFloor, defaultNoiseFloor), lowestNoiseFloor))
    , m_speechLevel(finiteOr(speechLevel, defaultSpeechLevel))
{
}

void LevelMapper::restart(double now)
{
    m_target = 0;
    m_lastLevelAt = 0;
    m_listeningSince = now;
}

void LevelMapper::update(double db, double now, double warmUp)
{
    // A level that is not a number would poison the calibration for every later dictation
    // (it is stored); such a reading says nothing about the room, so it is dropped.
    if (std::isnan(db))
        return;
    if (std::isinf(db))
        db = db < 0 ? lowestNoiseFloor : 0;

    const double prev = m_lastLevelAt;
    m_lastLevelAt = now;
    // Times come from a millisecond clock; a hair of tolerance keeps "not greater than"
    // exact at the warm-up's last millisecond.
    if (now - m_listeningSince <= warmUp + 1e-9) {
        m_target = 0;
        return;
    }
    const double dt = prev == 0 ? firstStep : std::min(now - prev, longestStep);

    if (db < m_noiseFloor)
        m_noiseFloor = db;
    else
        m_noiseFloor += floorRisePerSecond * dt;
    m_noiseFloor = std::max(m_noiseFloor, lowestNoiseFloor);

    const double gate = m_noiseFloor + gateAboveFloor;
    if (db > gate + speechMargin)
        m_speechLevel += (1 - std::exp(-speechRate * dt)) * (db - m_speechLevel);

    const double top = std::max(m_speechLevel + headroomAboveSpeech, gate + minimumSpan);
    const double v = (db - gate) / (top - gate);
    m_target = v > 0 ? std::min(std::pow(v, curve), 1.0) : 0;
}
