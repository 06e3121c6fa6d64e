#pragma once

// Turns audio levels (dB) into a wave height between 0 and 1 that adapts to the room and
// the speaker: a noise floor that follows drops at once and climbs slowly, a gate 6 dB
// above it, and a speech level that the loudest part of the wave is scaled to.
// Times are seconds on a monotonic clock.
class LevelMapper
{
public:
    static constexpr double defaultNoiseFloor = -60;
    static constexpr double defaultSpeechLevel = -34;
    static constexpr double lowestNoiseFloor = -75;

    LevelMapper(double noiseFloor = defaultNoiseFloor, double speechLevel = defaultSpeechLevel);

    // A new listening begins: the target drops to 0 and the warm-up starts at now. The
    // calibration carries over.
    void restart(double now);

    // One level from the microphone or the recorder. warmUp is how long after the start
    // levels are ignored (longer when a start cue is playing into the microphone).
    void update(double db, double now, double warmUp);

    double target() const { return m_target; }
    double noiseFloor() const { return m_noiseFloor; }
    double speechLevel() const { return m_speechLevel; }
    double lastLevelAt() const { return m_lastLevelAt; }

    static constexpr double warmUpWithCue = 0.4;
    static constexpr double warmUpWithoutCue = 0.1;

private:
    double m_noiseFloor;
    double m_speechLevel;
    double m_target = 0;
    double m_lastLevelAt = 0;
    double m_listeningSince = 0;
};
