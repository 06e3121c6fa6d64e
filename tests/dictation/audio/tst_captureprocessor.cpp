/*
 * Checks the conversion of interleaved float buffers into 16 kHz mono 16-bit samples, cut into
 * chunks of 3200 bytes. A recording is begin, any number of process calls, then flush; process
 * passes full chunks to the handler given with the call and returns the buffer's level, or nothing
 * if the buffer was not converted. Flush hands over what is left and closes the recording until
 * the next begin. Collector joins the chunks, so that output can be compared with a reference
 * conversion or with values worked out by hand.
 */
#include <QtTest>

#include <cmath>
#include <numbers>

#include "dictation/audio/CaptureProcessor.h"

namespace {

constexpr double pi = std::numbers::pi;

// frames of a sine at `hz` and `amplitude`, the same in every channel, interleaved.
std::vector<float> sine(int rate, int channels, qsizetype frames, double hz, double amplitude)
{
    std::vector<float> out(size_t(frames * channels));
    for (qsizetype i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[size_t(i * channels + c)] = float(amplitude * std::sin(2 * pi * hz * double(i) / rate));
    return out;
}

// Copies the bytes instead of casting the pointer, so the byte array's alignment does not matter.
// Samples are read in the machine's own byte order.
std::vector<qint16> samplesOf(const QByteArray &bytes)
{
    std::vector<qint16> out(size_t(bytes.size() / 2));
    memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

struct Collector
{
    QList<QByteArray> chunks;
    CaptureProcessor::ChunkHandler handler()
    {
        return [this](const QByteArray &c) { chunks.append(c); };
    }
    // Joining drops the chunk borders, so two conversions compare equal even if they were cut
    // differently; sizes are checked separately.
    QByteArray all() const
    {
        QByteArray out;
        for (const QByteArray &c : chunks)
            out += c;
        return out;
    }
};

std::vector<float> mono16k(std::initializer_list<float> values)
{
    return std::vector<float>(values);
}

} // namespace

class TestCaptureProcessor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the buffers' sizes, the chunks put together are the one-piece conversion of
    // the whole signal: nothing dropped or repeated at buffer or chunk borders.
    void chunksAreContinuous_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bufferFrames");
        QTest::newRow("44.1 kHz mono, 1024") << 44100 << 1 << 1024;
        QTest::newRow("44.1 kHz stereo, 441") << 44100 << 2 << 441;
        QTest::newRow("48 kHz mono, 960") << 48000 << 1 << 960;
        QTest::newRow("48 kHz stereo, 1024") << 48000 << 2 << 1024;
        // A buffer size of -1 selects sizes that change from call to call, computed in the test.
        QTest::newRow("48 kHz stereo, odd sizes") << 48000 << 2 << -1;
        QTest::newRow("16 kHz mono, 320") << 16000 << 1 << 320;
        QTest::newRow("22.05 kHz 6 ch, 500") << 22050 << 6 << 500;
    }

    void chunksAreContinuous()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, bufferFrames);
        // The 123 extra frames keep the end off a chunk border: at 16 kHz, 32,123 samples are
        // twenty chunks and 246 bytes more.
        const qsizetype frames = rate * 2 + 123; // a little over 2 s
        const double hz = 440;
        const auto signal = sine(rate, channels, frames, hz, 0.5);

        // The reference takes the whole signal in one call, so it has no buffer borders that could
        // go wrong.
        CaptureProcessor whole;
        whole.begin();
        Collector reference;
        whole.process(signal.data(), frames, rate, channels, reference.handler());
        whole.flush(reference.handler());

        CaptureProcessor pieces;
        pieces.begin();
        Collector got;
        qsizetype at = 0;
        int step = 0;
        while (at < frames) {
            // The varying sizes lie between 1 and 1500 and are the same on every run: 1, 420, 839
            // and so on. The minimum trims the last buffer to what is left.
            const qsizetype n = std::min<qsizetype>(
                frames - at, bufferFrames > 0 ? bufferFrames : qsizetype(1 + (step++ * 7919) % 1500));
            pieces.process(signal.data() + at * channels, n, rate, channels, got.handler());
            at += n;
            // Leaves out the newest chunk, which is checked in a later round or, if it is the last
            // of all, by its own looser rule after the flush.
            for (int i = 0; i + 1 < got.chunks.size(); ++i)
                QCOMPARE(got.chunks[i].size(), CaptureProcessor::chunkBytes);
            // A full chunk must leave within the call that completes it, so less than one is ever
            // pending between calls.
            QVERIFY(pieces.pendingBytes() < CaptureProcessor::chunkBytes);
        }
        pieces.flush(got.handler());
        // The flush drains the resampler: whole chunks still come first, then the shorter last one.
        for (qsizetype i = 0; i + 1 < got.chunks.size(); ++i)
            QCOMPARE(got.chunks[i].size(), CaptureProcessor::chunkBytes);
        const auto last = got.chunks.last().size();
        // The last chunk may be exactly full, but never empty, and holds whole two-byte samples.
        QVERIFY(last >= 2 && last <= CaptureProcessor::chunkBytes && last % 2 == 0);
        QCOMPARE(got.all(), reference.all());

        // 16,000 samples a second: the drain gives back what the resampler's delay held.
        const auto out = samplesOf(got.all());
        // Rounds down: 88,323 frames at 44.1 kHz are 32,044.6 samples, so 32,044 is expected and
        // one either way is allowed.
        const qsizetype expected = frames * 16000 / rate;
        QVERIFY2(qsizetype(out.size()) <= expected + 1 && qsizetype(out.size()) >= expected - 1,
            qPrintable(QStringLiteral("%1 samples for %2").arg(out.size()).arg(expected)));

        // And it is the same tone: a 440 Hz sine at half scale, at 16 kHz.
        double bestCorrelation = 0, amplitude = 0;
        // Tries each shift and keeps the best match. One period is 16000 / 440, about 36.4
        // samples, so the range covers more than a full turn of the phase.
        for (int delay = 0; delay < 64; ++delay) {
            double dot = 0, a = 0, b = 0;
            // Skips 1000 samples, 62.5 ms, at each end so that the filter's onset and run-out do
            // not disturb the match.
            for (size_t i = 1000; i + size_t(delay) < out.size() - 1000; ++i) {
                // A resampler delays the signal; look for it a few samples later.
                const double x = std::sin(2 * pi * hz * double(i) / 16000.0);
                const double y = out[i + size_t(delay)];
                dot += x * y;
                a += x * x;
                b += y * y;
            }
            // Normalised, so it is 1 for the same shape at any loudness; a wrong gain would go
            // unnoticed here. That is why the amplitude is taken separately, as the best-fitting
            // factor dot / a scaled to full scale.
            const double c = dot / std::sqrt(a * b);
            if (c > bestCorrelation) {
                bestCorrelation = c;
                amplitude = dot / a / 32767.0;
            }
        }
        QVERIFY2(bestCorrelation > 0.999, qPrintable(QString::number(bestCorrelation)));
        QVERIFY2(std::abs(amplitude - 0.5) < 0.02, qPrintable(QString::number(amplitude)));
    }

    // Each recording has a converter of its own: a silent recording after a loud one starts
    // silent (the previous filter would carry the last milliseconds of the loud one), and
    // each ends with all its samples.
    void eachRecordingStartsFreshAndEndsDrained_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz stereo") << 44100 << 2;
        QTest::newRow("48 kHz mono") << 48000 << 1;
    }
    void eachRecordingStartsFreshAndEndsDrained()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        CaptureProcessor p;
        // The same processor goes through loud, silent, loud, silent, so the loud recording is
        // also checked after a silent one.
        for (int run = 0; run < 2; ++run) {
            const qsizetype frames = rate / 2; // 0.5 s
            const auto loud = sine(rate, channels, frames, 1000, 0.9);
            p.begin();
            Collector first;
            p.process(loud.data(), frames, rate, channels, first.handler());
            p.flush(first.handler());

            const std::vector<float> silence(size_t(frames * channels), 0.0f);
            p.begin();
            Collector second;
            p.process(silence.data(), frames, rate, channels, second.handler());
            p.flush(second.handler());
            const auto out = samplesOf(second.all());
            // Compares magnitudes, so a negative remnant of the loud recording counts as much as a
            // positive one.
            const auto loudest = std::max_element(out.begin(), out.end(),
                [](qint16 a, qint16 b) { return std::abs(int(a)) < std::abs(int(b)); });
            // Exactly zero, with no tolerance: even a faint tail of the previous recording fails.
            QCOMPARE(*loudest, qint16(0));
            // Half a second is 8000 samples at both rates, 22,050 * 16000 / 44,100 and 24,000 *
            // 16000 / 48,000, so no rounding allowance is needed.
            QCOMPARE(qsizetype(samplesOf(first.all()).size()), frames * 16000 / rate);
            QCOMPARE(qsizetype(out.size()), frames * 16000 / rate);
        }
    }

    void sixteenKilohertzMonoPassesSampleForSample()
    {
        CaptureProcessor p;
        p.begin();
        Collector c;
        const auto in = mono16k({ 0.0f, 0.5f, -0.5f, 1.0f, -1.0f });
        p.process(in.data(), 5, 16000, 1, c.handler());
        QVERIFY(c.chunks.isEmpty());
        // Five samples of two bytes wait here, since process only delivers full chunks.
        QCOMPARE(p.pendingBytes(), 10);
        p.flush(c.handler());
        const auto out = samplesOf(c.all());
        QCOMPARE(out.size(), size_t(5));
        QCOMPARE(out[0], qint16(0));
        // Half of full scale is 16,383.5 or 16,384 depending on the scale factor; the tolerance
        // accepts either.
        QVERIFY(std::abs(out[1] - 16384) <= 1);
        QVERIFY(std::abs(out[2] + 16384) <= 1);
        // Full scale has to stay at the top of the range; wrapping around would turn it into a
        // large negative sample.
        QVERIFY(out[3] >= 32766);
        QVERIFY(out[4] <= -32767);
    }

    void smallRecordingIsOneChunkAtFlush()
    {
        CaptureProcessor p;
        p.begin();
        Collector c;
        const std::vector<float> in(1000, 0.1f);
        // 1000 samples are 2000 bytes, short of the 3200 that process needs to cut a chunk.
        p.process(in.data(), 1000, 16000, 1, c.handler());
        QVERIFY(c.chunks.isEmpty());
        p.flush(c.handler());
        QCOMPARE(c.chunks.size(), 1);
        QCOMPARE(c.chunks[0].size(), 2000);
        p.flush(c.handler()); // a second flush has nothing left
        QCOMPARE(c.chunks.size(), 1);
    }

    void bigBufferCutsSeveralChunks()
    {
        CaptureProcessor p;
        p.begin();
        Collector c;
        // Together 4750 samples or 9500 bytes: two chunks of 3200 and 3100 bytes pending. The
        // first buffer alone stops 200 bytes short of a chunk.
        const std::vector<float> first(1500, 0.1f), second(3250, 0.2f);
        p.process(first.data(), 1500, 16000, 1, c.handler());
        QCOMPARE(p.pendingBytes(), 3000);
        p.process(second.data(), 3250, 16000, 1, c.handler());
        QCOMPARE(c.chunks.size(), 2);
        QCOMPARE(c.chunks[0].size(), 3200);
        QCOMPARE(c.chunks[1].size(), 3200);
        QCOMPARE(p.pendingBytes(), 3100);
        // The first chunk holds the 1,500 samples of the first buffer, then the second's.
        const auto s = samplesOf(c.chunks[0]);
        const qint16 a = s[0], b = s[1500];
        QVERIFY(std::abs(a - 3277) <= 1 && std::abs(b - 6553) <= 1);
        // Exact equality up to the border and after it: at 16 kHz mono nothing may smooth the step
        // between the two buffers.
        QVERIFY(std::all_of(s.begin(), s.begin() + 1500, [a](qint16 v) { return v == a; }));
        QVERIFY(std::all_of(s.begin() + 1500, s.end(), [b](qint16 v) { return v == b; }));
    }

    void withoutHandlerChunksAreDropped()
    {
        CaptureProcessor p;
        p.begin();
        const std::vector<float> in(5000, 0.1f);
        for (int i = 0; i < 5; ++i) {
            // Each call brings 10,000 bytes, more than three chunks. They must be cut even with no
            // one to take them, or the pending bytes would grow for as long as the recording runs.
            p.process(in.data(), 5000, 16000, 1, {});
            QVERIFY(p.pendingBytes() <= 3199);
        }
        Collector c;
        p.flush(c.handler());
        // 50,000 bytes modulo 3200 leaves 2000, the same remainder as if a handler had taken the
        // earlier chunks.
        QCOMPARE(c.all().size(), (25000 * 2) % 3200);
    }

    void buffersOutsideARecordingAreIgnored()
    {
        CaptureProcessor p;
        Collector c;
        const std::vector<float> in(4000, 0.1f);
        // A new processor is closed until begin; a buffer it turns away gives no level and does
        // not count as received audio.
        QVERIFY(!p.process(in.data(), 4000, 16000, 1, c.handler())); // before any start
        QVERIFY(!p.receivedAudio());
        p.begin();
        QVERIFY(p.process(in.data(), 4000, 16000, 1, c.handler()));
        QVERIFY(p.receivedAudio());
        p.flush(c.handler());
        const auto delivered = c.chunks.size();
        QVERIFY(!p.process(in.data(), 4000, 16000, 1, c.handler())); // after flush
        QCOMPARE(c.chunks.size(), delivered);
        QCOMPARE(p.pendingBytes(), 0);
        QVERIFY(p.receivedAudio()); // kept until the next start
        p.begin();
        QVERIFY(!p.receivedAudio());
        // Also closes the recording, so the next buffer is turned away and the flag that begin
        // cleared stays clear.
        p.halt();
        QVERIFY(!p.process(in.data(), 4000, 16000, 1, c.handler()));
        QVERIFY(!p.receivedAudio());
    }

    void unusableFormatStillCountsAsAudio()
    {
        CaptureProcessor p;
        p.begin();
        const std::vector<float> in(100, 0.1f);
        // Zero channels cannot be converted, so no level comes back. The flag is still set, unlike
        // for a buffer that arrives outside a recording.
        QVERIFY(!p.process(in.data(), 100, 16000, 0, {}));
        QVERIFY(p.receivedAudio());
    }

    void level_data()
    {
        QTest::addColumn<QList<qint16>>("samples");
        QTest::addColumn<float>("expected");
        QTest::newRow("digital silence") << QList<qint16>(1600, 0) << -100.0f;
        // No samples means no mean to take, so the result is the floor value.
        QTest::newRow("nothing") << QList<qint16>() << -100.0f;
        QTest::newRow("full scale") << QList<qint16>(1600, 32767) << 0.0f;
        // Same result as the positive row, because squaring removes the sign; 32767 is the
        // reference for 0 dB.
        QTest::newRow("negative full scale") << QList<qint16>(1600, -32767) << 0.0f;
        QTest::newRow("half scale") << QList<qint16>(100, 16384) << float(20 * std::log10(16384.0 / 32767));
        // The plain average is zero, so only the root mean square gives the right answer, about
        // -20 dB.
        QTest::newRow("square wave") << QList<qint16> { 3277, -3277, 3277, -3277 }
                                     << float(20 * std::log10(3277.0 / 32767));
        // sqrt(mean((s/32767)^2)) for {32767, 0}: 1/sqrt(2).
        QTest::newRow("one loud of two")
            << QList<qint16> { 32767, 0 } << float(20 * std::log10(std::sqrt(0.5)));
        QList<qint16> faint(16, 0);
        // Without the floor this would come out at about -102.35 dB; the result must stop at -100.
        faint[3] = 1; // rms 1/(4 * 32767), under the floor of 0.00001
        QTest::newRow("below the floor") << faint << -100.0f;
    }

    void level()
    {
        QFETCH(QList<qint16>, samples);
        QFETCH(float, expected);
        const float got = CaptureProcessor::level(samples.constData(), samples.size());
        QVERIFY2(
            std::abs(got - expected) < 0.001f, qPrintable(QStringLiteral("%1 vs %2").arg(got).arg(expected)));
    }

    void levelComesFromTheConvertedBuffer()
    {
        CaptureProcessor p;
        p.begin();
        const std::vector<float> quiet(800, 0.0f), loud(800, 1.0f);
        // 800 samples do not fill a chunk, yet a level comes back at once.
        QCOMPARE(*p.process(quiet.data(), 800, 16000, 1, {}), -100.0);
        // Covers this buffer alone: averaged with the equally long silence before it, the result
        // would be about -3 dB instead of 0.
        QVERIFY(std::abs(*p.process(loud.data(), 800, 16000, 1, {})) < 0.01);
    }
};

QTEST_GUILESS_MAIN(TestCaptureProcessor)
#include "tst_captureprocessor.moc"
