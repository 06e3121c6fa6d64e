/*
 * Renders the nine cues twice, once with the synthesis under test and once with a second
 * implementation kept here, and demands identical 16-bit samples. Both sides get random sources
 * with the same seed, so they agree only if they draw the same amount of noise in the same order.
 * The reference renders each note in doubles, adds it to a mix at its start time, scales the peak
 * and truncates. Further tests pin single properties with hand-worked numbers: note offsets, the
 * click's resonator, bell decay, empty input and the WAV bytes.
 */
#include <QtTest>

#include <cmath>

#include "dictation/sound/SoundSynthesis.h"
#include "support/ScriptedRandom.h"

using namespace SoundSynthesis;

namespace {

// ---- An independent rendering of the cue instruments, written from their definition ----

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// A plucked string as a delay loop: a ring of filtered noise, one period long, is read round and
// round, averaged with the previous sample and written back weaker. Needs f no higher than kRate,
// so that the ring has at least one slot. All n random numbers are drawn before the first output
// sample.
std::vector<double> refPluck(bool damped, double f, double d, RandomSource &rnd)
{
    const double p = kRate / f;
    // The ring holds whole samples only: 440 Hz gives p = 100.23, so n = 100 and frac = 0.23. The
    // all-pass filter in the loop makes up the fraction.
    const int n = int(p);
    const double frac = p - n;
    std::vector<double> x(n);
    double e = 0;
    for (int k = 0; k < n; ++k) {
        double r = rnd.uniform(-1, 1);
        e = e + (damped ? 0.25 : 0.45) * (r - e);
        x[k] = e;
    }
    // Each value is mixed with the one a fifth of the ring ahead, 20 places for n = 100, wrapping
    // at the end. The result goes to a second buffer, because working in place would make the last
    // values read ones already changed.
    int q = n < 5 ? 1 : n / 5;
    std::vector<double> line(n);
    for (int k = 0; k < n; ++k)
        line[k] = x[k] - 0.6 * x[(k + q) % n];
    int m = int(kRate * d);
    std::vector<double> out(m);
    // For 440 Hz this is (1 - 0.227) / (1 + 0.227) = 0.63, which delays low frequencies by about
    // frac samples. Without it the note would be tuned to a whole number of samples.
    double c = (1 - frac) / (1 + frac);
    // Multiplies a sum of two samples, so one trip round the ring keeps at most 2 * 0.465 = 0.93
    // of the level when damped and 0.993 when open. At 0.5 the lowest part of the sound would no
    // longer fade.
    double g = damped ? 0.465 : 0.4965;
    int i = 0;
    double prev = 0, a = 0, y = 0;
    for (int s = 0; s < m; ++s) {
        double cur = line[i];
        double v = (prev + cur) * g;
        double w = a + c * v;
        line[i] = w;
        a = v - c * w;
        // Smooths the output only. y is never written back into the ring, so it has no effect on
        // the decay.
        y = y + 0.55 * (cur - y);
        double t = s / kRate;
        // A linear rise over 1.5 ms, about 66 samples, which makes the very first sample exactly
        // zero.
        double attack = t / 0.0015 < 1 ? t / 0.0015 : 1;
        double release = 1;
        if (t > d - 0.06)
            release = (d - t) / 0.06 > 0 ? (d - t) / 0.06 : 0;
        out[s] = release * (attack * y);
        i = (i + 1) % n;
        prev = cur;
    }
    return out;
}

// A sum of five decaying sines. It uses no noise, which is why the bronze cues are expected to
// draw no random numbers.
std::vector<double> refBell(bool damped, double f, double d)
{
    // The first two partials nearly coincide and beat slowly, 0.0008 * 1567.98 = 1.25 times a
    // second for bronze start. The highest one there is 6.63 * 1567.98, about 10.4 kHz, still
    // below half the sample rate.
    const double ratio[] = { 1, 1.0008, 2.32, 4.25, 6.63 };
    const double amp[] = { 1, 0.3, 0.38, 0.16, 0.08 };
    const double tau[] = { 0.32, 0.3, 0.14, 0.06, 0.03 };
    int m = int(kRate * d);
    std::vector<double> out(m);
    double w = 2 * kPi * f;
    for (int s = 0; s < m; ++s) {
        double t = s / kRate;
        double sum = 0;
        for (int k = 0; k < 5; ++k) {
            double decay = damped ? tau[k] * 0.18 : tau[k];
            // Keep the order of the terms and products. bellDecaysFasterWhenDamped compares these
            // doubles exactly, and a regrouped expression can differ in its last bits.
            sum += amp[k] * std::exp(-t / decay) * std::sin(ratio[k] * w * t);
        }
        double attack = t / 0.0008 < 1 ? t / 0.0008 : 1;
        double release = 1;
        if (t > d - 0.05)
            release = (d - t) / 0.05 > 0 ? (d - t) / 0.05 : 0;
        out[s] = release * (attack * sum);
    }
    return out;
}

std::vector<double> refClick(double f, double d, RandomSource &rnd)
{
    int m = int(kRate * d);
    std::vector<double> out(m);
    // The bandwidth is a fifth of the pitch, 250 Hz for a 1250 Hz click. For a positive f the pole
    // radius rho stays below 1, so the ringing dies away instead of growing.
    double rho = std::exp(-kPi * (f / 5) / kRate);
    double c = std::cos(2 * kPi * f / kRate);
    double b1 = 2 * rho * c, b2 = rho * rho;
    double y1 = 0, y2 = 0;
    for (int s = 0; s < m; ++s) {
        double t = s / kRate;
        // Draws one number per sample even after the noise burst has faded, so the count depends
        // on the length alone. At s = 0 the history is zero and the envelope is 1, so the first
        // output is the first noise value itself.
        double y = b1 * y1 + std::exp(-t / 0.0012) * rnd.uniform(-1, 1) - b2 * y2;
        double gain = 1;
        if (t > d - 0.01)
            gain = (d - t) / 0.01 > 0 ? (d - t) / 0.01 : 0;
        out[s] = y * gain;
        // y2 has to take the old y1 before y1 is overwritten.
        y2 = y1;
        y1 = y;
    }
    return out;
}

struct RefNote
{
    double f;
    double at;
    char voice; // 'p' pluck, 'b' bell, 'w' wood
    bool damped;
};

// Renders the notes in list order, which matters because they share one random source: swapping
// two plucks would give each the other's noise.
std::vector<qint16> refCue(const std::vector<RefNote> &notes, RandomSource &rnd)
{
    auto len = [](const RefNote &n) {
        if (n.voice == 'p')
            return n.damped ? 0.16 : 0.42;
        if (n.voice == 'b')
            return n.damped ? 0.12 : 0.55;
        return 0.06;
    };
    double end = 0;
    for (const auto &n : notes)
        end = std::max(end, n.at + len(n));
    // Leaves 0.03 s of silence after the note that ends last. Lyre error gives 0.11 + 0.16 + 0.03
    // = 0.30 s, or 13,230 samples; krotala start gives 0.145 s, where 6394.5 is cut to 6394.
    int total = int((end + 0.03) * kRate);
    std::vector<double> mix(total, 0.0);
    for (const auto &n : notes) {
        std::vector<double> v = n.voice == 'p' ? refPluck(n.damped, n.f, len(n), rnd)
            : n.voice == 'b'                   ? refBell(n.damped, n.f, len(n))
                                               : refClick(n.f, 0.06, rnd);
        // Notes may overlap and are then summed: lyre's second note enters at sample 3087 while
        // the first still rings.
        int off = int(n.at * kRate);
        for (size_t j = 0; j < v.size(); ++j)
            if (off + int(j) < total)
                mix[off + j] += v[j];
    }
    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::fabs(v));
    std::vector<qint16> out(total);
    // The loudest sample lands on 0.85 * 32767 = 27,851.95 and becomes 27,851. The floor of 1e-6
    // keeps a silent mix from dividing zero by zero.
    for (int i = 0; i < total; ++i)
        out[i] = qint16(mix[i] / std::max(peak, 1e-6) * 0.85 * 32767); // conversion truncates toward zero
    return out;
}

// The cue table as this test reads it.
std::vector<RefNote> refNotes(SoundStyle style, Cue cue)
{
    switch (style) {
    case SoundStyle::Lyre:
        if (cue == Cue::Start)
            return { { 293.66, 0, 'p', false }, { 440.0, 0.07, 'p', false } };
        if (cue == Cue::Stop)
            return { { 440.0, 0, 'p', false }, { 293.66, 0.07, 'p', false } };
        return { { 293.66, 0, 'p', true }, { 277.18, 0.11, 'p', true } };
    case SoundStyle::Bronze:
        if (cue == Cue::Start)
            return { { 1567.98, 0, 'b', false } };
        if (cue == Cue::Stop)
            return { { 1174.66, 0, 'b', false } };
        return { { 880.0, 0, 'b', true }, { 783.99, 0.12, 'b', true } };
    // Wood notes ignore the damped flag: their length is fixed at 0.06 s and refClick has no such
    // parameter.
    case SoundStyle::Krotala:
        if (cue == Cue::Start)
            return { { 1250.0, 0, 'w', false }, { 1650.0, 0.055, 'w', false } };
        if (cue == Cue::Stop)
            return { { 1650.0, 0, 'w', false }, { 1250.0, 0.055, 'w', false } };
        return { { 700.0, 0, 'w', false }, { 620.0, 0.09, 'w', false } };
    case SoundStyle::Off:
        break;
    }
    return {};
}

// Returns -1 for equal vectors, else the first index that differs. If one is a prefix of the
// other, that is the shorter length: {1, 2, 3} against {1, 2} gives 2.
int firstDifference(const std::vector<qint16> &a, const std::vector<qint16> &b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return int(i);
    return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

} // namespace

class TestSoundSynthesis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cues_data()
    {
        QTest::addColumn<SoundStyle>("style");
        QTest::addColumn<Cue>("cue");
        QTest::addColumn<int>("length");
        QTest::addColumn<float>("volume");
        QTest::addColumn<int>("draws"); // random numbers one rendering consumes
        // Pluck: one per delay-line sample (44,100 / f); wood: one per sample of 0.06 s.
        QTest::newRow("lyre start") << SoundStyle::Lyre << Cue::Start << 22932 << 0.066f << (150 + 100);
        QTest::newRow("lyre stop") << SoundStyle::Lyre << Cue::Stop << 22932 << 0.0627f << (100 + 150);
        // 44,100 / 277.18 is 159.1, cut to 159. Damping shortens the note but does not change how
        // many numbers it draws.
        QTest::newRow("lyre error") << SoundStyle::Lyre << Cue::Error << 13230 << 0.0825f << (150 + 159);
        QTest::newRow("bronze start") << SoundStyle::Bronze << Cue::Start << 25578 << 0.02475f << 0;
        QTest::newRow("bronze stop") << SoundStyle::Bronze << Cue::Stop << 25578 << 0.033f << 0;
        QTest::newRow("bronze error") << SoundStyle::Bronze << Cue::Error << 11907 << 0.0528f << 0;
        QTest::newRow("krotala start") << SoundStyle::Krotala << Cue::Start << 6394 << 0.0858f << 2 * 2646;
        QTest::newRow("krotala stop") << SoundStyle::Krotala << Cue::Stop << 6394 << 0.0792f << 2 * 2646;
        QTest::newRow("krotala error") << SoundStyle::Krotala << Cue::Error << 7938 << 0.099f << 2 * 2646;
    }

    void cues()
    {
        QFETCH(SoundStyle, style);
        QFETCH(Cue, cue);
        QFETCH(int, length);
        QFETCH(float, volume);
        QFETCH(int, draws);

        QCOMPARE(cueVolume(style, cue), volume);
        // Two sources with one seed, because a shared source would start the second rendering
        // where the first one stopped.
        ScriptedRandom random(42), reference(42);
        const std::vector<qint16> samples = renderCue(cueNotes(style, cue), random);
        const std::vector<qint16> expected = refCue(refNotes(style, cue), reference);

        QCOMPARE(int(samples.size()), length);
        QCOMPARE(random.draws(), qint64(draws));
        QCOMPARE(reference.draws(), qint64(draws));
        QCOMPARE(firstDifference(samples, expected), -1);

        int peak = 0;
        for (qint16 s : samples)
            peak = std::max(peak, std::abs(int(s)));
        QCOMPARE(peak, 27851);
        if (style != SoundStyle::Krotala)
            QCOMPARE(samples.front(), qint16(0)); // pluck and bell rise from silence
        QVERIFY(std::abs(int(samples.back())) < 30); // and every cue ends in its quiet tail
    }

    void noiseMakesEachRenderingDiffer()
    {
        ScriptedRandom a(1), b(2);
        const auto notes = cueNotes(SoundStyle::Lyre, Cue::Start);
        QVERIFY(renderCue(notes, a) != renderCue(notes, b));
        // Equal seeds must give equal samples, so a rendering depends on nothing but its notes and
        // the random source.
        ScriptedRandom c(3), d(3);
        QCOMPARE(renderCue(notes, c), renderCue(notes, d));
    }

    void offHasNoNotes()
    {
        for (Cue cue : { Cue::Start, Cue::Stop, Cue::Error }) {
            QVERIFY(cueNotes(SoundStyle::Off, cue).isEmpty());
            QCOMPARE(cueVolume(SoundStyle::Off, cue), 0.0f);
        }
    }

    void noNotesRenderThirtyMillisecondsOfSilence()
    {
        ScriptedRandom random;
        // The length is (0 + 0.03) * 44,100 = 1323. The peak is zero here, so scaling has to cope
        // with a silent mix.
        const auto samples = renderCue({}, random);
        QCOMPARE(int(samples.size()), 1323);
        QVERIFY(std::all_of(samples.begin(), samples.end(), [](qint16 s) { return s == 0; }));
    }

    void laterNotesStartAtTheirSample_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<int>("firstSample");
        QTest::newRow("lyre 0.07 s") << 0.07 << 3087;
        // 0.055 * 44,100 is 2425.5, and the start is rounded down.
        QTest::newRow("krotala 0.055 s") << 0.055 << 2425;
        QTest::newRow("bronze 0.12 s") << 0.12 << 5292;
    }

    void laterNotesStartAtTheirSample()
    {
        QFETCH(double, at);
        QFETCH(int, firstSample);
        // A wooden click has no attack: its first sample is the first noise value itself,
        // so a lone click placed at `at` shows exactly where the mix puts it.
        ScriptedRandom random(QList<double> { 0.9, -0.4, 0.7 });
        // Scaling to the peak changes the size of the click but neither its sign nor the zeros in
        // front of it, so both can be checked afterwards.
        const auto samples = renderCue({ { 1000.0, at, CueVoice::wood() } }, random);
        int first = -1;
        for (size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] != 0) {
                first = int(i);
                break;
            }
        }
        QCOMPARE(first, firstSample);
        QVERIFY(samples[size_t(firstSample)] > 0); // 0.9, the first noise value
    }

    void clickFollowsItsResonator()
    {
        ScriptedRandom random(QList<double> { 0.5, -0.25, 1.0 });
        const auto out = synthClick(1650.0, 0.06, random);
        QCOMPARE(int(out.size()), 2646);
        // 330 is the bandwidth, a fifth of 1650 Hz.
        const double rho = std::exp(-kPi * 330.0 / kRate);
        const double b1 = 2 * rho * std::cos(2 * kPi * 1650.0 / kRate);
        const double x1 = std::exp(-(1 / kRate) / 0.0012) * -0.25;
        QCOMPARE(out[0], 0.5);
        // Only one earlier output exists at this point, so the b2 term is still zero. The fade
        // covers the last 0.01 s and does not touch these two samples.
        QCOMPARE(out[1], b1 * 0.5 + x1);
    }

    void bellDecaysFasterWhenDamped()
    {
        const auto open = synthBell(false, 880.0, 0.55);
        const auto damped = synthBell(true, 880.0, 0.12);
        QCOMPARE(int(open.size()), 24255);
        QCOMPARE(int(damped.size()), 5292);
        QCOMPARE(open[0], 0.0);
        // Around 0.06 s the damped bell's fundamental is down to e^(-2 * 0.06 / 0.0576) in
        // energy against e^(-2 * 0.06 / 0.32) for the open one.
        auto energy = [](const std::vector<double> &v, int from, int to) {
            double sum = 0;
            for (int i = from; i < to; ++i)
                sum += v[size_t(i)] * v[size_t(i)];
            return sum;
        };
        // Samples 2205 to 3087 are 0.05 s to 0.07 s. The damped bell's final fade starts at 0.12 -
        // 0.05 = 0.07 s, so the window compares decay alone. The fundamentals give about 0.125 /
        // 0.687 = 0.18, under the limit of 0.3.
        QVERIFY(energy(damped, 2205, 3087) < 0.3 * energy(open, 2205, 3087));
        const auto ref = refBell(true, 880.0, 0.12);
        QCOMPARE(damped, ref);
    }

    void pluckOfZeroLengthIsEmpty()
    {
        ScriptedRandom random;
        // 0.00001 * 44,100 is 0.441, which truncates to no samples although the duration is not
        // zero.
        QVERIFY(synthPluck(false, 440.0, 0.00001, random).empty());
        QVERIFY(synthBell(false, 440.0, 0.0).empty());
        QVERIFY(synthClick(440.0, 0.0, random).empty());
    }

    void pluckAboveTheSampleRateIsSilent()
    {
        ScriptedRandom random;
        // 44,100 / 50,000 is below 1, so the period has no whole sample to store. The result keeps
        // its length of 0.01 * 44,100 = 441, filled with zeros.
        const auto out = synthPluck(false, 50000.0, 0.01, random);
        QCOMPARE(int(out.size()), 441);
        QVERIFY(std::all_of(out.begin(), out.end(), [](double v) { return v == 0.0; }));
    }

    void wavLayout()
    {
        const std::vector<qint16> samples { 0, 1, -1, 27851, -27851, 256 };
        const QByteArray wav = wavData(samples);
        // Checked first because the two readers below do no bounds check of their own; a failed
        // comparison leaves the test.
        QCOMPARE(wav.size(), 44 + 12);
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(u32(4), 36u + 12u);
        QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
        QCOMPARE(wav.mid(12, 4), QByteArray("fmt "));
        QCOMPARE(u32(16), 16u);
        QCOMPARE(u16(20), quint16(1));
        QCOMPARE(u16(22), quint16(1));
        QCOMPARE(u32(24), 44100u);
        // Bytes per second: 44,100 samples of two bytes in one channel.
        QCOMPARE(u32(28), 88200u);
        QCOMPARE(u16(32), quint16(2));
        QCOMPARE(u16(34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(40), 12u);
        // Samples are stored low byte first: 27851 is 0x6ccb and becomes cb 6c, -27851 is 0x9335
        // in two's complement and becomes 35 93, and 256 becomes 00 01.
        QCOMPARE(wav.mid(44),
            QByteArray::fromHex("00000100ffffcb6c3593"
                                "0001"));
    }
};

QTEST_GUILESS_MAIN(TestSoundSynthesis)
#include "tst_soundsynthesis.moc"
