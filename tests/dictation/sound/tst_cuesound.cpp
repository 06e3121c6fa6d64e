/*
 * Checks that cue sounds are read strictly from WAV data and reach the audio output unchanged. The
 * small builders assemble good and broken WAV files byte by byte for the parser tests. The
 * playback test renders a cue, plays it into a null sink while MonitorRecording captures that
 * sink's monitor, then finds the cue in the recording by correlation and compares loudness window
 * by window. The last test removes the sink and expects playback to do nothing. Both audio tests
 * need the prepared PulseAudio server and skip without it.
 */
#include <QtTest>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <cmath>

#include "dictation/sound/AudioSinkCueSound.h"
#include "dictation/sound/SoundSynthesis.h"
#include "support/ScriptedRandom.h"

namespace {

// The byte order is fixed here because WAV is little-endian whatever the host is.
QByteArray le32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// Byte rate and frame size are derived from the other fields: 48000 Hz, 2 channels and 16 bits
// give 192000 bytes per second and 4 bytes per frame. A zero rate or channel count passes through,
// which the rejection rows rely on.
QByteArray fmtChunk(quint16 encoding, quint16 channels, quint32 rate, quint16 bits)
{
    return "fmt " + le32(16) + le16(encoding) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8)
        + le16(quint16(channels * bits / 8)) + le16(bits);
}

// The size counts "WAVE" and the chunks but not the eight bytes before them. No padding is added,
// so a caller with an odd-sized chunk must append the pad byte itself.
QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// Records from the null sink's monitor with the PulseAudio tools of the test environment.
class MonitorRecording
{
public:
    // Mono 16-bit at 44100 Hz is the cue's own format, so sample positions in the recording and
    // the cue compare directly. start() does not wait for the process; started() does.
    MonitorRecording()
    {
        m_parec.start(QStringLiteral("parec"),
            { QStringLiteral("--device=speakers.monitor"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                QStringLiteral("--latency-msec=10"), QStringLiteral("--raw") });
    }
    ~MonitorRecording()
    {
        m_parec.kill();
        m_parec.waitForFinished(2000);
    }

    bool started() { return m_parec.waitForStarted(5000); }
    // Output arrives while the event loop runs, so this is meant to be polled. An odd trailing
    // byte is left out of the count but stays in the buffer until its other half comes.
    qsizetype samples()
    {
        m_data += m_parec.readAllStandardOutput();
        return m_data.size() / 2;
    }
    std::vector<qint16> take()
    {
        samples();
        std::vector<qint16> out(size_t(m_data.size() / 2));
        memcpy(out.data(), m_data.constData(), out.size() * 2);
        return out;
    }

private:
    QProcess m_parec;
    QByteArray m_data;
};

constexpr int quiet = 8; // the null sink's monitor is digitally silent; allow rounding

// Half-open: from is included, to is not.
struct Span
{
    size_t from;
    size_t to;
};

// Normalised correlation of cue[span] with heard[lag + span].
double correlation(const std::vector<qint16> &cue, const std::vector<qint16> &heard, int lag, Span span)
{
    // Loudness cancels out: if heard is the cue at half volume, dot is a/2 and b is a/4, so the
    // result is 1. The tiny constant turns silence into 0 instead of a division by zero. lag must
    // not be negative, as it is cast to an unsigned index.
    double dot = 0, a = 0, b = 0;
    for (size_t j = span.from; j < span.to && size_t(lag) + j < heard.size(); ++j) {
        const double x = cue[j], y = heard[size_t(lag) + j];
        dot += x * y;
        a += x * x;
        b += y * y;
    }
    return dot / std::sqrt(a * b + 1e-9);
}

// Samples past the end of v are left out, and a range with none at all gives 0, so an empty
// stretch counts as silence.
double rms(const std::vector<qint16> &v, size_t offset, Span span)
{
    double sum = 0;
    size_t n = 0;
    for (size_t j = span.from; j < span.to && offset + j < v.size(); ++j, ++n)
        sum += double(v[offset + j]) * v[offset + j];
    return n ? std::sqrt(sum / double(n)) : 0;
}

} // namespace

class TestCueSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOnlyPcmWav_data()
    {
        // The bytes are the samples 1, 2 and -1.
        const QByteArray pcm = QByteArray::fromHex("01000200ffff");
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cue data") << SoundSynthesis::wavData({ 1, 2, -1 }) << true;
        // The LIST chunk has 3 bytes and one pad byte; a reader that forgets the padding would
        // look for "fmt " one byte too early.
        QTest::newRow("extra chunk first") << riff("LIST" + le32(3) + "abc" + QByteArray(1, '\0')
            + fmtChunk(1, 1, 44100, 16) + "data" + le32(6) + pcm)
                                           << true;
        QTest::newRow("stereo") << riff(fmtChunk(1, 2, 48000, 16) + "data" + le32(4) + pcm.left(4)) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("header only") << SoundSynthesis::wavData({}) << false;
        QTest::newRow("not riff") << ("RIFX" + SoundSynthesis::wavData({ 1 }).mid(4)) << false;
        // "WAVE" starts at offset 8, after the four-byte tag and the four-byte size.
        QTest::newRow("not wave") << SoundSynthesis::wavData({ 1 }).replace(8, 4, "AVI ") << false;
        QTest::newRow("float samples")
            << riff(fmtChunk(3, 1, 44100, 32) + "data" + le32(4) + pcm.left(4)) << false;
        QTest::newRow("8-bit") << riff(fmtChunk(1, 1, 44100, 8) + "data" + le32(6) + pcm) << false;
        QTest::newRow("no channels") << riff(fmtChunk(1, 0, 44100, 16) + "data" + le32(6) + pcm) << false;
        QTest::newRow("no rate") << riff(fmtChunk(1, 1, 0, 16) + "data" + le32(6) + pcm) << false;
        QTest::newRow("data before fmt") << riff("data" + le32(6) + pcm + fmtChunk(1, 1, 44100, 16)) << false;
        QTest::newRow("data longer than file")
            << riff(fmtChunk(1, 1, 44100, 16) + "data" + le32(600) + pcm) << false;
        // Five bytes are two and a half samples; the sixth is only the chunk's padding.
        QTest::newRow("half a sample")
            << riff(fmtChunk(1, 1, 44100, 16) + "data" + le32(5) + pcm.left(5) + '\0') << false;
        QTest::newRow("short fmt") << riff("fmt " + le32(8) + QByteArray(8, '\1') + "data" + le32(6) + pcm)
                                   << false;
    }

    void readsOnlyPcmWav()
    {
        QFETCH(QByteArray, wav);
        QFETCH(bool, accepted);
        const auto sound = AudioSinkCueSound::fromWav(wav);
        QCOMPARE(sound != nullptr, accepted);
        // Where a row is accepted its data chunk comes last, so the samples must match the end of
        // the file.
        if (sound) // only the samples are ever played, never the header
            QCOMPARE(sound->pcm(), wav.right(sound->pcm().size()));
    }

    void cuePcmIsTheSamplesAlone()
    {
        const std::vector<qint16> samples { 0, 100, -100, 27851 };
        const auto sound = AudioSinkCueSound::fromWav(SoundSynthesis::wavData(samples));
        QVERIFY(sound);
        // Low byte first: 100 is 0x0064, -100 is 0xff9c and 27851 is 0x6ccb. fromHex ignores the
        // space.
        QCOMPARE(sound->pcm(), QByteArray::fromHex("00006400 9cffcb6c"));
        QCOMPARE(sound->format().sampleRate(), 44100);
        QCOMPARE(sound->format().channelCount(), 1);
        QCOMPARE(sound->format().sampleFormat(), QAudioFormat::Int16);
    }

    // The cue reaches the speakers sample for sample, scaled by its volume, with nothing
    // before it (the WAV header must not be played as sound) and nothing after it.
    void cuePlaysIntoTheDefaultOutput()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs the PulseAudio server of scripts/with-test-env");
        using namespace SoundSynthesis;
        ScriptedRandom random(11);
        // Rendered once and used both for playing and for comparing, so the random part is the
        // same on both sides.
        const std::vector<qint16> cue = renderCue(cueNotes(SoundStyle::Lyre, Cue::Start), random);
        auto sound = AudioSinkCueSound::fromWav(wavData(cue));
        QVERIFY(sound);
        const float volume = cueVolume(SoundStyle::Lyre, Cue::Start);
        sound->setVolume(volume);

        // Recording must be running before play(), or the start of the cue could be missed and
        // there would be no silence ahead of it to check.
        MonitorRecording recording;
        QVERIFY(recording.started());
        QTRY_VERIFY_WITH_TIMEOUT(recording.samples() > 8820, 5000); // 0.2 s of the monitor's silence
        const qsizetype before = recording.samples();
        QVERIFY(!sound->isPlaying());
        sound->play();
        QVERIFY(sound->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(recording.samples() > before + 66150, 10000); // 1.5 s more
        const std::vector<qint16> heard = recording.take();

        int onset = -1;
        for (size_t i = 0; i < heard.size(); ++i) {
            if (std::abs(int(heard[i])) > quiet) {
                onset = int(i);
                break;
            }
        }
        QVERIFY2(onset >= 0, "nothing reached the speakers");

        // Where the cue lies in the recording. The very first milliseconds are not used to
        // find it: when a stream joins, the null sink rewinds and its monitor may miss them.
        const Span tail { 2205, cue.size() }; // from 50 ms to the end
        int lag = -1;
        double best = -1;
        // A soft attack or missed first milliseconds put the onset later than the true start, so
        // the search goes back 2205 samples (50 ms) but only 441 (10 ms) ahead. An onset at 12000
        // tries lags 9795 to 12441; the clamp keeps them from going negative.
        for (int l = std::max(0, onset - 2205); l <= onset + 441; ++l) {
            const double c = correlation(cue, heard, l, tail);
            if (c > best) {
                best = c;
                lag = l;
            }
        }
        QVERIFY2(best > 0.98, qPrintable(QStringLiteral("correlation %1").arg(best)));
        QCOMPARE_LE(size_t(lag) + cue.size(), heard.size());

        // Its energy, 10 ms at a time, where the cue has it and scaled by its volume.
        for (size_t w = tail.from; w + 441 <= cue.size(); w += 441) {
            const double want = rms(cue, 0, { w, w + 441 }) * volume;
            const double got = rms(heard, size_t(lag), { w, w + 441 });
            // For very quiet windows a relative limit would be too tight, as 25% of 10 is only
            // 2.5, so a fixed ceiling applies. At an expected 400, levels between 300 and 500
            // pass.
            if (want < 20)
                QVERIFY2(got < 30,
                    qPrintable(QStringLiteral("%1 ms: %2 heard in the quiet tail").arg(w / 44.1).arg(got)));
            else
                QVERIFY2(std::abs(got - want) < 0.25 * want,
                    qPrintable(
                        QStringLiteral("%1 ms: level %2, expected %3").arg(w / 44.1).arg(got).arg(want)));
        }
        // Nothing well before it, nothing after it.
        QVERIFY(rms(heard, 0, { 0, size_t(std::max(0, lag - 441)) }) < 1);
        // 10 ms is left free on both sides of the cue, so a slight spill at its edges does not
        // count.
        const size_t after = size_t(lag) + cue.size() + 441;
        QVERIFY(rms(heard, after, { 0, heard.size() - after }) < 1);
        QTRY_VERIFY_WITH_TIMEOUT(!sound->isPlaying(), 5000);
    }

    void noSpeakersIsNotAnError()
    {
        // Without the prepared server this would unload null sinks in the user's own session.
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs the PulseAudio server of scripts/with-test-env");
        auto sound = AudioSinkCueSound::fromWav(SoundSynthesis::wavData(std::vector<qint16>(4410, 1000)));
        QVERIFY(sound);
        QVERIFY(pactl({ QStringLiteral("unload-module"), QStringLiteral("module-null-sink") }));
        // The guard also runs when a check below fails and returns early. The name matters, since
        // MonitorRecording listens to speakers.monitor, and the reloaded sink is made the default
        // again explicitly.
        const auto restore = qScopeGuard([] {
            pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=speakers"),
                QStringLiteral("sink_properties=device.description=Speakers") });
            pactl({ QStringLiteral("set-default-sink"), QStringLiteral("speakers") });
        });
        QMediaDevices devices;
        // Qt hears of the removed sink with a delay, so wait until it reports no output before
        // playing.
        QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::defaultAudioOutput().isNull(), 5000);
        sound->play();
        QVERIFY(!sound->isPlaying());
        // Stopping a sound that never began must be harmless too.
        sound->stop();
    }

private:
    static bool pactl(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        // A program that cannot start, hangs for 5 seconds, crashes or returns an error code
        // counts as failure; the exit code has a meaning only after a normal exit, so that is
        // tested first.
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

// No window is opened here, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCueSound)
#include "tst_cuesound.moc"
