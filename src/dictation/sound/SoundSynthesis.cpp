/*
 * Computes the cues as samples from plucked, bell and wooden click voices and wraps them as WAV
 * data. cueNotes() and cueVolume() read the same table; renderCue() synthesizes each note on its
 * own, adds it into a mix at its start time and scales the whole mix to a fixed peak. Pluck and
 * click draw noise from the RandomSource, so their samples depend on the order of the draws.
 */
#include "dictation/sound/SoundSynthesis.h"

#include "platform/RandomSource.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace SoundSynthesis {

namespace {

constexpr double pi = std::numbers::pi;

// Envelope edges and tails of the instruments, in seconds.
constexpr double pluckAttack = 0.0015;
constexpr double pluckRelease = 0.06;
constexpr double bellAttack = 0.0008;
constexpr double bellRelease = 0.05;
constexpr double clickDecay = 0.0012;
constexpr double clickRelease = 0.01;
constexpr double woodLength = 0.06;
constexpr double cueTail = 0.03;
constexpr double headroom = 0.85;

struct Partial
{
    double ratio;
    double amplitude;
    double decay; // seconds
};

// A bell's partials; a damped bell decays in 0.18 of the time.
constexpr Partial bellPartials[] = {
    { 1, 1, 0.32 },
    { 1.0008, 0.3, 0.3 },
    { 2.32, 0.38, 0.14 },
    { 4.25, 0.16, 0.06 },
    { 6.63, 0.08, 0.03 },
};
constexpr double dampedDecayFactor = 0.18;

int samplesFor(double seconds)
{
    return seconds > 0 ? int(sampleRate * seconds) : 0;
}

double seconds(int n)
{
    return n / double(sampleRate);
}

// Fades the last `tail` seconds of a sound of length d to zero.
double release(double t, double d, double tail)
{
    // With d = 0.42 and tail = 0.06 the factor is 1 up to 0.36 s, 0.5 at 0.39 s and 0 at the end.
    return t > d - tail ? std::max((d - t) / tail, 0.0) : 1.0;
}

struct CueSpec
{
    QList<CueNote> notes;
    float volume;
};

// The one table behind cueNotes() and cueVolume(). Each note gives its frequency in hertz, its
// start in seconds and its voice. renderCue() brings every audible cue to the same peak, so the
// peak level at which a cue is played is set by the volume here alone.
CueSpec cueSpec(SoundStyle style, Cue cue)
{
    const CueVoice pluck = CueVoice::pluck(), dampedPluck = CueVoice::pluck(true);
    const CueVoice bell = CueVoice::bell(), dampedBell = CueVoice::bell(true);
    const CueVoice wood = CueVoice::wood();
    switch (style) {
    case SoundStyle::Lyre:
        switch (cue) {
        case Cue::Start:
            return { { { 293.66, 0, pluck }, { 440.0, 0.07, pluck } }, 0.066f };
        case Cue::Stop:
            return { { { 440.0, 0, pluck }, { 293.66, 0.07, pluck } }, 0.0627f };
        case Cue::Error:
            return { { { 293.66, 0, dampedPluck }, { 277.18, 0.11, dampedPluck } }, 0.0825f };
        }
        break;
    case SoundStyle::Bronze:
        switch (cue) {
        case Cue::Start:
            return { { { 1567.98, 0, bell } }, 0.02475f };
        case Cue::Stop:
            return { { { 1174.66, 0, bell } }, 0.033f };
        case Cue::Error:
            return { { { 880.0, 0, dampedBell }, { 783.99, 0.12, dampedBell } }, 0.0528f };
        }
        break;
    case SoundStyle::Krotala:
        switch (cue) {
        case Cue::Start:
            return { { { 1250.0, 0, wood }, { 1650.0, 0.055, wood } }, 0.0858f };
        case Cue::Stop:
            return { { { 1650.0, 0, wood }, { 1250.0, 0.055, wood } }, 0.0792f };
        case Cue::Error:
            return { { { 700.0, 0, wood }, { 620.0, 0.09, wood } }, 0.099f };
        }
        break;
    case SoundStyle::Off:
        break;
    }
    return { {}, 0.0f };
}

} // namespace

double CueVoice::length() const
{
    // The mix in renderCue() is sized from these lengths, so they must match the durations its
    // voices are synthesized with.
    switch (kind) {
    case Pluck:
        return damped ? 0.16 : 0.42;
    case Bell:
        return damped ? 0.12 : 0.55;
    case Wood:
        return woodLength;
    }
    return 0;
}

QList<CueNote> cueNotes(SoundStyle style, Cue cue)
{
    return cueSpec(style, cue).notes;
}

float cueVolume(SoundStyle style, Cue cue)
{
    return cueSpec(style, cue).volume;
}

// A Karplus-Strong string: a delay line about one period long is filled with noise and read round
// and round. Each pass is averaged, weakened and written back, so the high partials die first and
// the pitch remains.
std::vector<double> synthPluck(bool damped, double frequency, double duration, RandomSource &random)
{
    const double period = sampleRate / frequency;
    // A delay line needs at least one sample; nothing sensible sounds above the sample rate.
    if (!(period >= 1.0))
        return std::vector<double>(size_t(samplesFor(duration)), 0.0);
    const int n = int(period);
    // A period of 150.25 samples gives a line of 150 and a rest of 0.25, for which the all-pass
    // coefficient c below becomes 0.75 / 1.25 = 0.6.
    const double frac = period - n;

    // Excitation: low-passed noise, softer when damped.
    const double smoothing = damped ? 0.25 : 0.45;
    std::vector<double> excitation(static_cast<size_t>(n));
    double e = 0;
    for (int k = 0; k < n; ++k) {
        const double r = random.uniform(-1.0, 1.0);
        e = e + smoothing * (r - e);
        excitation[size_t(k)] = e;
    }

    // Pick position: a comb over the excitation, read from the untouched excitation.
    const int q = n < 5 ? 1 : n / 5;
    // Taking away 0.6 of the value a fifth of a period later weakens about every fifth harmonic to
    // 0.4. For fewer than five samples q is 1, as 0 would subtract each value from itself.
    std::vector<double> delay(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        delay[size_t(k)] = excitation[size_t(k)] - 0.6 * excitation[size_t((k + q) % n)];

    const int m = samplesFor(duration);
    if (m == 0)
        return {};
    std::vector<double> out(size_t(m), 0.0);
    // First-order all-pass tuning the fractional part of the period.
    const double c = (1 - frac) / (1 + frac);
    // A factor of 0.5 would keep the level of the lowest frequencies; 0.4965 leaves 99.3% of it
    // per pass and 0.465 only 93%, so a damped string dies sooner.
    const double loss = damped ? 0.465 : 0.4965;
    int i = 0;
    double prev = 0, allpass = 0, y = 0;
    for (int s = 0; s < m; ++s) {
        const double cur = delay[size_t(i)];
        const double v = (prev + cur) * loss;
        const double w = allpass + c * v;
        delay[size_t(i)] = w;
        allpass = v - c * w;
        // Softens the output only; the smoothed value is not written back to the delay line.
        y = y + 0.55 * (cur - y);
        const double t = seconds(s);
        const double attack = std::min(t / pluckAttack, 1.0);
        out[size_t(s)] = release(t, duration, pluckRelease) * (attack * y);
        i = (i + 1) % n;
        prev = cur;
    }
    return out;
}

// Adds up decaying sines, without any noise. The partials at 1 and 1.0008 times the frequency
// drift slowly against each other, by about 1.25 Hz for a note of 1567.98 Hz.
std::vector<double> synthBell(bool damped, double frequency, double duration)
{
    const int m = samplesFor(duration);
    if (m == 0)
        return {};
    std::vector<double> out(size_t(m), 0.0);
    const double omega = 2 * pi * frequency;
    for (int s = 0; s < m; ++s) {
        const double t = seconds(s);
        double sum = 0;
        for (const Partial &p : bellPartials) {
            const double decay = damped ? p.decay * dampedDecayFactor : p.decay;
            sum += p.amplitude * std::exp(-t / decay) * std::sin(p.ratio * omega * t);
        }
        const double attack = std::min(t / bellAttack, 1.0);
        out[size_t(s)] = release(t, duration, bellRelease) * (attack * sum);
    }
    return out;
}

std::vector<double> synthClick(double frequency, double duration, RandomSource &random)
{
    const int m = samplesFor(duration);
    if (m == 0)
        return {};
    std::vector<double> out(size_t(m), 0.0);
    // Two-pole resonator with a bandwidth of a fifth of its frequency.
    const double rho = std::exp(-pi * (frequency / 5) / sampleRate);
    const double c = std::cos(2 * pi * frequency / sampleRate);
    // rho is below 1, so the ringing dies away, faster for higher notes: at 1250 Hz it falls to
    // 1/e in about 1.3 ms.
    const double b1 = 2 * rho * c;
    const double b2 = rho * rho;
    double y1 = 0, y2 = 0;
    for (int s = 0; s < m; ++s) {
        const double t = seconds(s);
        const double x = std::exp(-t / clickDecay) * random.uniform(-1.0, 1.0);
        const double y = b1 * y1 + x - b2 * y2;
        // The fade touches the output alone; y1 and y2 carry the unfaded value, so the resonator
        // rings on undisturbed.
        out[size_t(s)] = t > duration - clickRelease ? y * std::max((duration - t) / clickRelease, 0.0) : y;
        y2 = y1;
        y1 = y;
    }
    return out;
}

std::vector<qint16> renderCue(const QList<CueNote> &notes, RandomSource &random)
{
    double latestEnd = 0;
    for (const CueNote &note : notes)
        latestEnd = std::max(latestEnd, note.start + note.voice.length());
    // The second note of the Lyre start cue ends at 0.07 + 0.42 = 0.49 s, so with the tail its mix
    // lasts 0.52 s.
    const int length = samplesFor(latestEnd + cueTail);

    std::vector<double> mix(size_t(length), 0.0);
    for (const CueNote &note : notes) {
        std::vector<double> voice;
        switch (note.voice.kind) {
        case CueVoice::Pluck:
            voice = synthPluck(note.voice.damped, note.frequency, note.voice.length(), random);
            break;
        case CueVoice::Bell:
            voice = synthBell(note.voice.damped, note.frequency, note.voice.length());
            break;
        case CueVoice::Wood:
            voice = synthClick(note.frequency, woodLength, random);
            break;
        }
        const qint64 offset = qint64(note.start * sampleRate);
        for (size_t j = 0; j < voice.size(); ++j) {
            const qint64 index = offset + qint64(j);
            if (index >= 0 && index < length)
                mix[size_t(index)] += voice[j];
        }
    }

    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    // The floor avoids dividing by zero for a silent mix. Otherwise the loudest sample lands at
    // 0.85 * 32767, cut to 27851, however many notes overlap, so qint16 cannot overflow.
    const double divisor = std::max(peak, 0.000001);
    std::vector<qint16> samples(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = qint16(std::trunc(mix[i] / divisor * headroom * 32767));
    return samples;
}

QByteArray wavData(const std::vector<qint16> &samples)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    // The buffer starts uninitialized, so the calls below must fill all of it, in file order, as
    // each one advances p.
    QByteArray out(wavHeaderSize + qsizetype(dataBytes), Qt::Uninitialized);
    char *p = out.data();
    auto put32 = [&p](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    auto put16 = [&p](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    auto tag = [&p](const char(&fourCC)[5]) {
        memcpy(p, fourCC, 4);
        p += 4;
    };
    tag("RIFF");
    // Counts the bytes after this field: 100 samples make 200 bytes of data and a value of 236.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // channels
    put32(sampleRate);
    // Bytes per second, then bytes per frame: one channel of 2 bytes. Both must change along with
    // the channel count or bit depth.
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataBytes);
    for (qint16 s : samples)
        put16(quint16(s));
    return out;
}

} // namespace SoundSynthesis
