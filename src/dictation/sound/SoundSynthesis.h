#pragma once

#include "dictation/sound/SoundStyle.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <vector>

class RandomSource;

// The instruments of the dictation cues and their WAV packing. Everything here is
// stateless (the noise comes from the random source passed in) and safe on any thread.
namespace SoundSynthesis {

inline constexpr int sampleRate = 44100;

// The voice a cue note is played with and the length it renders.
struct CueVoice
{
    enum Kind { Pluck, Bell, Wood };
    Kind kind = Wood;
    bool damped = false;

    static constexpr CueVoice pluck(bool damped = false) { return { Pluck, damped }; }
    static constexpr CueVoice bell(bool damped = false) { return { Bell, damped }; }
    static constexpr CueVoice wood() { return { Wood, false }; }

    // Seconds rendered: pluck 0.42 (damped 0.16), bell 0.55 (damped 0.12), wood 0.06.
    double length() const;
};

struct CueNote
{
    double frequency = 0; // Hz
    double start = 0; // seconds from the beginning of the cue
    CueVoice voice;
};

enum class Cue { Start, Stop, Error };

// The notes of one cue of a sounding style (empty for SoundStyle::Off).
QList<CueNote> cueNotes(SoundStyle style, Cue cue);
// The fixed playback volume of that cue on a 0...1 scale (0 for SoundStyle::Off).
float cueVolume(SoundStyle style, Cue cue);

// A Karplus-Strong plucked string of duration seconds.
std::vector<double> synthPluck(bool damped, double frequency, double duration, RandomSource &random);
// A struck bell of five partials.
std::vector<double> synthBell(bool damped, double frequency, double duration);
// A wooden click: a decaying noise burst through a two-pole resonator at frequency.
std::vector<double> synthClick(double frequency, double duration, RandomSource &random);

// Mixes the notes and scales the loudest sample to 85 % of full scale.
std::vector<qint16> renderCue(const QList<CueNote> &notes, RandomSource &random);

// 44,100 Hz mono 16-bit PCM wrapped in a 44-byte RIFF/WAVE header.
QByteArray wavData(const std::vector<qint16> &samples);
inline constexpr int wavHeaderSize = 44;

} // namespace SoundSynthesis
