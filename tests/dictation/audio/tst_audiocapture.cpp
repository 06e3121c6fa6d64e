/*
 * Runs the audio capture against a fake server to check device choice, start failures, chunk
 * delivery, levels and interruptions. A Fixture offers one monitor and two microphones; tests
 * start a recording, feed or interrupt the server's current stream, then stop and flush. Chunks
 * are gathered behind a mutex because they come on the capture thread, while levels and
 * interruptions must come on the main thread. Stop has to precede flush, which delivers the
 * remaining samples; after it the chunk list is complete and can be read directly.
 */
#include <QtTest>

#include <QMutex>
#include <cmath>

#include "dictation/audio/AudioCapture.h"
#include "dictation/audio/CaptureProcessor.h"
#include "support/FakeAudioServer.h"
#include "support/LogCapture.h"

using Interruption = AudioRecordStream::Interruption;

namespace {

// A constant signal, not an oscillation, so results can be worked out by hand: a value of 0.25 has
// a level of 20 * log10(0.25), about -12.04 dB.
std::vector<float> tone(qsizetype frames, int channels, float value)
{
    return std::vector<float>(size_t(frames * channels), value);
}

// Chunks as the capture thread delivers them, with the thread each came on.
struct Chunks
{
    // Guards both lists, since the capture thread appends while the test polls. Tests index the
    // lists without it only after a flush, when no delivery is under way.
    QMutex lock;
    QList<QByteArray> chunks;
    QStringList threads;

    AudioInput::ChunkHandler handler()
    {
        return [this](const QByteArray &c) {
            QMutexLocker l(&lock);
            chunks.append(c);
            threads.append(QThread::currentThread()->objectName());
        };
    }
    qsizetype count()
    {
        QMutexLocker l(&lock);
        return chunks.size();
    }
    qsizetype bytes()
    {
        QMutexLocker l(&lock);
        qsizetype n = 0;
        for (const auto &c : chunks)
            n += c.size();
        return n;
    }
};

struct Fixture
{
    // Declared before the capture, which holds on to it: members are built in this order and
    // destroyed in reverse, so the server outlives its user.
    FakeAudioServer server;
    AudioCapture capture { server };
    Chunks chunks;
    QList<double> levels;
    int interruptions = 0;

    Fixture()
    {
        // The monitor is listed first and flagged as such, so code that simply took the first
        // source would pick it and fail the device tests.
        server.setSources({ FakeAudioServer::source(0, QStringLiteral("speakers.monitor"),
                                QStringLiteral("Monitor of Speakers"), true),
            FakeAudioServer::source(1, QStringLiteral("builtin"), QStringLiteral("Built-in Microphone")),
            FakeAudioServer::source(2, QStringLiteral("usb-headset"), QStringLiteral("Headset")) });
        server.setDefault(QStringLiteral("builtin"));
        capture.setOnChunk(chunks.handler());
        capture.setOnLevel([this](double l) {
            // A failed check returns from this lambda only: the test is marked as failed and the
            // level is left out of the list.
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            levels.append(l);
        });
        capture.setOnInterrupted([this] {
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            ++interruptions;
        });
    }
};

} // namespace

class TestAudioCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chunksComeOnTheCaptureThreadLevelsOnTheMainThread()
    {
        Fixture f;
        // Read before any start, so the thread and its name must exist from construction on.
        QCOMPARE(f.capture.captureThread()->objectName(), QStringLiteral("com.quorvane.sayvo.audio"));
        f.capture.start({});
        QCOMPARE(f.server.lastFragmentMs, AudioCapture::fragmentMs);
        QVERIFY(f.capture.isRecording());
        // Starting alone does not set the flag; it takes a buffer.
        QVERIFY(!f.capture.receivedAudio());
        // 48 kHz stereo, 20 ms at a time, for 1 s: 16,000 samples out, less the resampler's delay.
        for (int i = 0; i < 50; ++i)
            f.server.stream()->feed(tone(960, 2, 0.25f));
        // 16,000 samples are 32,000 bytes, ten chunks of 3200. The resampler still holds back a
        // few samples, so the tenth is not full yet and only nine come out.
        QTRY_COMPARE(f.chunks.count(), 9);
        QVERIFY(f.capture.receivedAudio());
        // One level for each buffer fed, independent of how the samples are cut into chunks.
        QTRY_COMPARE(f.levels.size(), 50);
        QVERIFY(std::abs(f.levels.last() - 20 * std::log10(0.25)) < 0.1);

        f.capture.stop();
        QCOMPARE(f.server.stopped, 1);
        QVERIFY(!f.server.stream()); // and released
        f.capture.flush();
        QCOMPARE(f.chunks.count(), 10); // the remainder, delivered by flush itself
        for (int i = 0; i < 9; ++i)
            QCOMPARE(f.chunks.chunks[i].size(), 3200);
        const qsizetype total = f.chunks.bytes();
        // Fewer than 200 bytes may be missing, which is under 100 samples or 6.25 ms at 16 kHz.
        QVERIFY2(total <= 32000 && total > 32000 - 200, qPrintable(QString::number(total)));
        // Includes the tenth chunk: flush waits for it, but it too must be handed over on the
        // capture thread.
        for (const QString &t : f.chunks.threads)
            QCOMPARE(t, QStringLiteral("com.quorvane.sayvo.audio"));
    }

    void everyBufferBeforeStopIsDeliveredBeforeTheLastChunk()
    {
        Fixture f;
        // The input already has the output's rate and channel count, so no resampler delay blurs
        // the sample counts below.
        f.server.format = { 16000, 1 };
        f.capture.start({});
        auto *stream = f.server.stream();
        // Each buffer has a value of its own, 0.1 to 0.7, so the samples tell which buffer they
        // came from.
        for (int i = 0; i < 7; ++i)
            stream->feed(tone(500, 1, 0.1f * float(i + 1)));
        f.capture.stop(); // without waiting: the buffers are still on their way
        f.capture.flush();
        QCOMPARE(f.chunks.bytes(), 7 * 500 * 2);
        // 3500 samples are 7000 bytes: two chunks of 3200 and a last one of 600.
        QCOMPARE(f.chunks.count(), 3);
        QCOMPARE(f.chunks.chunks[2].size(), 3500 * 2 - 2 * 3200);
        // In order: the first chunk holds the first buffer, then part of the second.
        const auto *first = reinterpret_cast<const qint16 *>(f.chunks.chunks[0].constData());
        // Sample 499 is the last of the first buffer, 500 the first of the second: 0.1 and 0.2 of
        // 32767 are about 3277 and 6553, give or take one for rounding.
        QVERIFY(std::abs(first[499] - 3277) <= 1 && std::abs(first[500] - 6553) <= 1);
        // Nothing is left, so a repeated flush must not deliver anything, not even an empty chunk.
        f.capture.flush();
        QCOMPARE(f.chunks.count(), 3);
    }

    // Covers the flag for received audio: it survives stop and flush, so the owner can still ask
    // afterwards, and the next start clears it before any new buffer arrives.
    void audioAfterFlushIsIgnored()
    {
        Fixture f;
        f.server.format = { 16000, 1 };
        f.capture.start({});
        f.server.stream()->feed(tone(100, 1, 0.5f));
        f.capture.stop();
        f.capture.flush();
        // 100 samples of two bytes each, far less than a chunk, so they come only with the flush.
        QCOMPARE(f.chunks.bytes(), 200);
        QVERIFY(f.capture.receivedAudio()); // until the next start
        f.capture.start({});
        QVERIFY(!f.capture.receivedAudio());
    }

    void choosesTheDevice_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("recordsFrom");
        QTest::addColumn<QString>("deviceName");
        // An empty uid stands for no choice and leads to the server's default input.
        QTest::newRow("nothing chosen")
            << QString() << QStringLiteral("builtin") << QStringLiteral("Built-in Microphone");
        QTest::newRow("headset") << QStringLiteral("usb-headset") << QStringLiteral("usb-headset")
                                 << QStringLiteral("Headset");
        QTest::newRow("unplugged") << QStringLiteral("bluetooth") << QStringLiteral("builtin")
                                   << QStringLiteral("Built-in Microphone");
        QTest::newRow("a monitor is no microphone")
            << QStringLiteral("speakers.monitor") << QStringLiteral("builtin")
            << QStringLiteral("Built-in Microphone");
    }

    void choosesTheDevice()
    {
        QFETCH(QString, uid);
        QFETCH(QString, recordsFrom);
        QFETCH(QString, deviceName);
        Fixture f;
        LogCapture log;
        f.capture.start(uid);
        // One request in each row: an absent name or a monitor is ruled out from the source list
        // before a stream is asked for, not tried and then given up.
        QCOMPARE(f.server.requested, QStringList { recordsFrom });
        QCOMPARE(f.capture.deviceName(), deviceName);
        QVERIFY(log.contains(
            QStringLiteral("Recording from %1 (48000 Hz, 2 ch; tap 48000 Hz, 2 ch)").arg(deviceName)));
    }

    // The chosen microphone vanished between the list and the stream: the default input
    // takes over, and from then on a change of the default ends the recording.
    void chosenMicrophoneThatFailsFallsBackToTheDefault()
    {
        Fixture f;
        LogCapture log;
        // Applies to the next request only, so the headset fails and the fallback succeeds. The 5
        // is the code expected in the log line below.
        f.server.failNext = AudioServerError { QStringLiteral("No such entity"), false, 5 };
        f.capture.start(QStringLiteral("usb-headset"));
        QCOMPARE(
            f.server.requested, (QStringList { QStringLiteral("usb-headset"), QStringLiteral("builtin") }));
        QVERIFY(log.contains(QStringLiteral("Switching microphone failed: 5")));
        QCOMPARE(f.capture.deviceName(), QStringLiteral("Built-in Microphone"));
        f.server.setDefault(QStringLiteral("usb-headset"));
        // Compared without waiting, so a change of the default has to be reported within the
        // setDefault call.
        QCOMPARE(f.interruptions, 1);
    }

    // With no microphone left the server's default input is the speakers' monitor: nothing
    // is recorded and the start fails as "No microphone found.", also when the chosen
    // microphone has just gone.
    void monitorIsNeverRecorded_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<bool>("chosenFails");
        QTest::addColumn<QStringList>("requested");
        // No request at all: the monitor is recognised before a stream is opened.
        QTest::newRow("the default is the monitor") << QString() << false << QStringList {};
        QTest::newRow("the chosen one fails, the default is the monitor")
            << QStringLiteral("usb-headset") << true << QStringList { QStringLiteral("usb-headset") };
    }
    void monitorIsNeverRecorded()
    {
        QFETCH(QString, uid);
        QFETCH(bool, chosenFails);
        QFETCH(QStringList, requested);
        Fixture f;
        f.server.setDefault(QStringLiteral("speakers.monitor"));
        if (chosenFails)
            f.server.failNext = AudioServerError { QStringLiteral("No such entity"), false, 5 };
        // Kept outside the try block so that a start which does not throw fails the check below
        // instead of passing unnoticed.
        std::optional<CaptureError> error;
        try {
            f.capture.start(uid);
        } catch (const CaptureError &e) {
            error = e;
        }
        QVERIFY(error);
        // In the second row the headset's own error gives way to the outcome of the fallback,
        // which finds no usable microphone.
        QCOMPARE(error->kind, CaptureError::Kind::NoInputDevice);
        QCOMPARE(error->description(), QStringLiteral("No microphone found."));
        QCOMPARE(f.server.requested, requested);
        QVERIFY(!f.capture.isRecording());
    }

    void chosenMicrophoneIsLeftAloneWhenAllIsWell()
    {
        Fixture f;
        LogCapture log;
        f.capture.start(QStringLiteral("builtin")); // chosen, and also the default
        // A single entry: a device that is both chosen and the default must not be opened a second
        // time through the fallback path.
        QCOMPARE(f.server.requested, QStringList { QStringLiteral("builtin") });
        QVERIFY(!log.contains(QStringLiteral("Switching microphone failed")));
    }

    void startFailures_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("withSources");
        QTest::addColumn<QVariant>("serverError"); // message, or invalid for none
        QTest::addColumn<bool>("accessDenied");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        // The source list is empty here too, yet the connection error must win over "No microphone
        // found."
        QTest::newRow("server not running")
            << false << false << QVariant(QStringLiteral("Connection refused")) << false
            << int(CaptureError::Kind::ServerFailed) << QStringLiteral("Connection refused");
        // Only one request is set to fail, so a second try would succeed. The start already asked
        // for the default, so there is nothing to fall back to and the error must reach the
        // caller.
        QTest::newRow("source vanished")
            << true << true << QVariant(QStringLiteral("No such entity")) << false
            << int(CaptureError::Kind::ServerFailed) << QStringLiteral("No such entity");
        // The user sees a description of its own for a refusal, while the log keeps the server's
        // message.
        QTest::newRow("access refused")
            << true << true << QVariant(QStringLiteral("Access denied")) << true
            << int(CaptureError::Kind::MicrophoneDenied)
            << QStringLiteral("Microphone access is off. Turn it on in your desktop's settings.");
        QTest::newRow("no sources") << true << false << QVariant() << false
                                    << int(CaptureError::Kind::NoInputDevice)
                                    << QStringLiteral("No microphone found.");
    }

    void startFailures()
    {
        QFETCH(bool, connected);
        QFETCH(bool, withSources);
        QFETCH(QVariant, serverError);
        QFETCH(bool, accessDenied);
        QFETCH(int, kind);
        QFETCH(QString, description);
        Fixture f;
        f.server.connected = connected;
        // The default is cleared along with the list, otherwise it would still name a microphone
        // that is no longer there.
        if (!withSources) {
            f.server.setSources({});
            f.server.setDefault({});
        }
        if (serverError.isValid())
            f.server.failNext = AudioServerError { serverError.toString(), accessDenied };
        LogCapture log;
        std::optional<CaptureError> error;
        try {
            f.capture.start({});
        } catch (const CaptureError &e) {
            error = e;
        }
        QVERIFY(error);
        QCOMPARE(int(error->kind), kind);
        QCOMPARE(error->description(), description);
        QVERIFY(!f.capture.isRecording());
        QVERIFY(!f.capture.receivedAudio());
        if (serverError.isValid())
            QVERIFY(log.contains(QStringLiteral("Microphone didn't start: ") + serverError.toString()));
        // Both calls must be allowed after a failed start, so an owner can clean up the same way
        // in either case.
        f.capture.stop();
        f.capture.flush();
        QCOMPARE(f.chunks.count(), 0);
    }

    void interruptions_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("expected");
        QTest::newRow("own source removed") << QString() << "remove builtin" << 1;
        QTest::newRow("other source removed") << QString() << "remove usb-headset" << 0;
        QTest::newRow("source added") << QString() << "add" << 0;
        QTest::newRow("default changed, recording the default") << QString() << "default usb-headset" << 1;
        QTest::newRow("default changed, recording a chosen one") << "usb-headset"
                                                                 << "default builtin" << 0;
        // Recording a microphone chosen by name: that it stops being the default does not matter,
        // unlike in the row with an empty uid.
        QTest::newRow("default changed to the chosen one") << "builtin"
                                                           << "default usb-headset" << 0;
        QTest::newRow("stream moved") << QString() << "moved" << 1;
        QTest::newRow("source suspended") << QString() << "suspended" << 1;
        QTest::newRow("stream failed") << QString() << "failed" << 1;
        // Two causes for one recording, of which only the first may be reported.
        QTest::newRow("removed and failed: once") << QString() << "remove+fail builtin" << 1;
    }

    void interruptions()
    {
        QFETCH(QString, uid);
        QFETCH(QString, event);
        QFETCH(int, expected);
        Fixture f;
        LogCapture log;
        f.capture.start(uid);
        auto *stream = f.server.stream();
        QList<AudioSource> sources = f.server.sources();
        // Everything after the first space, so it is empty for one-word events such as "moved".
        const QString target = event.section(' ', 1);
        if (event.startsWith(QStringLiteral("remove"))) {
            sources.removeIf([&](const AudioSource &s) { return s.name == target; });
            // Raised before the source list changes, so both notices concern the same running
            // recording.
            if (event.contains(QStringLiteral("fail")))
                stream->interrupt(Interruption::Failed);
            f.server.setSources(sources);
        } else if (event == QStringLiteral("add")) {
            sources.append(FakeAudioServer::source(9, QStringLiteral("webcam"), QStringLiteral("Webcam")));
            f.server.setSources(sources);
        } else if (event.startsWith(QStringLiteral("default"))) {
            f.server.setDefault(target);
        } else {
            stream->interrupt(event == QStringLiteral("moved") ? Interruption::Moved
                    : event == QStringLiteral("suspended")     ? Interruption::Suspended
                                                               : Interruption::Failed);
        }
        QTest::qWait(20); // queued hand-overs from the server's thread
        QCOMPARE(f.interruptions, expected);
        // The log line must appear exactly when an interruption is reported, so ignored changes
        // stay out of the log as well.
        QCOMPARE(log.contains(QStringLiteral("Audio devices changed while recording")), expected > 0);
        QVERIFY(f.capture.isRecording()); // the owner decides to stop
    }

    void interruptionOfAnEarlierRecordingIsIgnored()
    {
        Fixture f;
        f.capture.start({});
        auto *first = f.server.stream();
        first->interrupt(Interruption::Moved); // queued, not yet delivered
        f.capture.stop();
        f.capture.flush();
        // Gives the queued notice time to arrive; without the wait a count of zero would prove
        // nothing.
        QTest::qWait(20);
        QCOMPARE(f.interruptions, 0);
        f.capture.start({});
        // The second recording's own interruption must still get through, so dropping the stale
        // one may not silence later ones.
        f.server.stream()->interrupt(Interruption::Failed);
        QTRY_COMPARE(f.interruptions, 1);
        // Not recording: device changes are none of the capture's business.
        f.capture.stop();
        // This same change would interrupt a running recording of the default, so the unchanged
        // count comes from having stopped.
        f.server.setDefault(QStringLiteral("usb-headset"));
        QTest::qWait(20);
        QCOMPARE(f.interruptions, 1);
    }

    void chunkHandlerMayBeClearedAfterFlush()
    {
        Fixture f;
        f.server.format = { 16000, 1 };
        f.capture.start({});
        // 4000 samples are 8000 bytes: two whole chunks and 1600 bytes that wait for the flush.
        f.server.stream()->feed(tone(4000, 1, 0.1f));
        f.capture.stop();
        f.capture.flush();
        // Must come after the flush, since until then the capture thread may still call the
        // handler.
        f.capture.setOnChunk({});
        QCOMPARE(f.chunks.bytes(), 8000);
        f.capture.start({});
        f.server.stream()->feed(tone(4000, 1, 0.1f)); // cut and dropped
        f.capture.stop();
        f.capture.flush();
        // The second recording runs its full course without a handler and adds nothing to the
        // first one's bytes.
        QCOMPARE(f.chunks.bytes(), 8000);
    }
};

QTEST_GUILESS_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
