/*
 * Plays a known sound into a pipe source of a PulseAudio server and checks what AudioCapture hands
 * on, sample by sample where it can. One test follows the sound through a StreamSession to the
 * fake service; the others unplug the microphone, take away the last one or move the recording to
 * another source. Chunks arrive on the capture thread, so what the callbacks share with the test
 * is locked or atomic while recording runs. The tests call stop, then flush, before they judge
 * what was collected, because flush delivers the last partial chunk.
 */
#include <QtTest>

#include <QAtomicInteger>
#include <QFile>
#include <QMutex>
#include <cmath>

#include "base/AppEvents.h"
#include "base/Timers.h"
#include "dictation/DictationController.h"
#include "dictation/StreamSession.h"
#include "dictation/TextInserter.h"
#include "dictation/audio/AudioCapture.h"
#include "platform/linux/PulseAudioServer.h"
#include "support/DictationFakes.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/LogCapture.h"
#include "support/PulseControl.h"

namespace {

// A second of sound that is easy to find again: three tones and some noise, at 16 kHz.
std::vector<qint16> knownWaveform()
{
    // 16,000 samples of two bytes are 32,000 bytes, which makes ten chunks of 3,200.
    std::vector<qint16> out(16000);
    // The fixed seed makes every call return the same samples. The noise matters for locate: 310,
    // 1270 and 3130 Hz are all multiples of 10, so the tones alone repeat every 0.1 s and a shift
    // by 1,600 samples would look much the same.
    quint32 lcg = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        // The unsigned product wraps at 32 bits on purpose; that is the generator's modulus.
        lcg = lcg * 1664525u + 1013904223u;
        const double t = double(i) / 16000.0;
        // Dropping the low 8 bits leaves a 24-bit number. Divided by 2^24 it lies in 0 to just
        // below 1, and then in -1 to just below 1.
        const double noise = (double(lcg >> 8) / double(1u << 24)) * 2 - 1;
        // The amplitudes add up to 0.65, so the largest sample is about 21,300 and fits into
        // qint16.
        const double v = 0.25 * std::sin(2 * M_PI * 310 * t) + 0.15 * std::sin(2 * M_PI * 1270 * t)
            + 0.1 * std::sin(2 * M_PI * 3130 * t) + 0.15 * noise;
        out[i] = qint16(v * 32767);
    }
    return out;
}

// The default path is read from the environment at each call. Opening a FIFO for writing waits
// until something has it open for reading.
bool writeToMicrophone(
    const std::vector<qint16> &samples, const QString &path = qEnvironmentVariable("SAYVO_TEST_MIC_FIFO"))
{
    QFile fifo(path);
    if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const qint64 bytes = qint64(samples.size() * 2);
    // A short write counts as failure, since the tests rely on the exact number of samples.
    return fifo.write(reinterpret_cast<const char *>(samples.data()), bytes) == bytes;
}

// Where `needle` lies in `haystack`, and how well it matches there (normalised correlation).
std::pair<qsizetype, double> locate(const std::vector<qint16> &haystack, const std::vector<qint16> &needle)
{
    // A correlation cannot fall below -1, so this start value loses to real matches.
    double best = -1;
    qsizetype at = -1;
    double needleEnergy = 0;
    for (qint16 s : needle)
        needleEnergy += double(s) * s;
    // Written as a sum because the sizes are unsigned: with a haystack shorter than the needle a
    // subtraction would wrap to a huge number. Here the loop just does not run and the position
    // stays -1.
    for (size_t lag = 0; lag + needle.size() <= haystack.size(); ++lag) {
        double dot = 0, energy = 0;
        for (size_t j = 0; j < needle.size(); j += 4) { // every 4th sample finds the place
            dot += double(needle[j]) * haystack[lag + j];
            energy += double(haystack[lag + j]) * haystack[lag + j];
        }
        // The needle's energy was summed over all samples but the dot product over a quarter of
        // them, hence the division by 4. The result is close enough to rank the places, not to
        // report. The tiny addend keeps silence from dividing by zero.
        const double c = dot / std::sqrt(energy * needleEnergy / 4 + 1e-9);
        // Strictly greater, so the earliest of equal matches wins.
        if (c > best) {
            best = c;
            at = qsizetype(lag);
        }
    }
    if (at < 0)
        return { at, best };
    // The place is known now, so the value is computed again from every sample. A perfect match
    // gives 1, whatever the volume.
    double dot = 0, energy = 0;
    for (size_t j = 0; j < needle.size(); ++j) {
        dot += double(needle[j]) * haystack[size_t(at) + j];
        energy += double(haystack[size_t(at) + j]) * haystack[size_t(at) + j];
    }
    return { at, dot / std::sqrt(energy * needleEnergy + 1e-9) };
}

// What finish() ended with, filled in by a coroutine the test does not await.
struct FinishProbe
{
    // Set last, on success and on error alike; text means something only once this is true.
    bool done = false;
    QString text;
};

// Both arguments are taken by value, so the coroutine shares ownership of them while it is
// suspended. References could outlive the caller's variables, since nobody awaits the task.
QCoro::Task<void> runFinish(std::shared_ptr<StreamSession> session, std::shared_ptr<FinishProbe> probe)
{
    try {
        probe->text = (co_await session->finish()).text;
    } catch (const StreamError &e) {
        // No caller could catch the exception, so it becomes text that the comparison in the test
        // will show.
        probe->text = QStringLiteral("error: ") + e.errorDescription();
    }
    probe->done = true;
}

} // namespace

// Real audio through the test environment's PulseAudio server, from the pipe microphone
// through a StreamSession to the dictation stream of the fake service.
class TestRealCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each of its data rows, so without the server every one of
    // them is skipped rather than failed.
    void init()
    {
        if (!PulseControl::available())
            QSKIP("needs the PulseAudio server of scripts/with-test-env");
    }

    void knownWaveformReachesTheStream()
    {
        FakeService service;
        service.answerFinishWith({ { QStringLiteral("type"), QStringLiteral("final") },
            { QStringLiteral("text"), QStringLiteral("heard") } });
        QUrl url = service.baseUrl();
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/v1/stream"));
        QtTimers timers;
        auto session = StreamSession::create(url, QStringLiteral("tok"), timers);
        session->start();
        // The peer exists only once the session has connected, so it can be fetched after this
        // wait and not before.
        QVERIFY(service.waitForStreamPeer());
        auto *peer = service.lastStreamPeer();

        PulseAudioServer server;
        AudioCapture capture(server);
        // Counted on the capture thread and read by the test's thread, therefore atomic.
        QAtomicInteger<qint64> sent = 0;
        std::weak_ptr<StreamSession> weak = session;
        capture.setOnChunk([weak, &sent](const QByteArray &chunk) {
            // On the capture thread, holding the session only for the call.
            if (const auto s = weak.lock())
                s->sendAudio(chunk);
            sent.fetchAndAddOrdered(1);
        });
        // An empty name means the server's default source, here the pipe microphone.
        capture.start({});
        QCOMPARE(capture.deviceName(), QStringLiteral("Test-Microphone"));

        const std::vector<qint16> wave = knownWaveform();
        QVERIFY(writeToMicrophone(wave));
        QTRY_VERIFY_WITH_TIMEOUT(sent.loadAcquire() >= 10, 10000); // 1 s of sound: ten chunks
        QVERIFY(capture.receivedAudio());
        // The order counts: stop ends the recording, flush hands over the remainder that fills no
        // whole chunk, and only then may the callback go. Clearing it earlier would lose the end
        // of the sound.
        capture.stop();
        capture.flush();
        capture.setOnChunk({});

        auto probe = std::make_shared<FinishProbe>();
        // Called after flush, so the finish message follows the last audio. The returned task is
        // dropped; the wait below runs the event loop, which lets the coroutine go on.
        runFinish(session, probe);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->text, QStringLiteral("heard"));
        // One binary frame for each call of the callback: nothing lost, joined or sent twice on
        // the way.
        QCOMPARE(qint64(peer->binaryFrames().size()), sent.loadAcquire());
        QCOMPARE(QString::fromUtf8(peer->frames().last().data), QStringLiteral(R"({"type":"finish"})"));

        const QList<QByteArray> frames = peer->binaryFrames();
        QByteArray all;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            // 3,200 bytes are 1,600 samples or 0.1 s. Just the last frame may be shorter, as it
            // can come from flush.
            if (i + 1 < frames.size())
                QCOMPARE(frames[i].size(), 3200);
            all += frames[i];
        }
        std::vector<qint16> heard(size_t(all.size() / 2));
        memcpy(heard.data(), all.constData(), heard.size() * 2);
        // The sound need not begin at the first recorded sample, so its place is searched for.
        const auto [at, correlation] = locate(heard, wave);
        QVERIFY2(at >= 0, "the recording is shorter than the sound");
        // A lost or repeated stretch would push the samples after it out of step and pull the
        // value well below this limit.
        QVERIFY2(
            correlation > 0.99, qPrintable(QStringLiteral("correlation %1 at %2").arg(correlation).arg(at)));
    }

    // A microphone that is unplugged ends the recording; a volume change does not. Every
    // sample recorded before it went away is delivered, the last ones by flush.
    void unpluggedMicrophoneInterrupts()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("vanishing.fifo"));
        // The test brings its own pipe source, so unplugging it leaves the shared test microphone
        // in place.
        const int module = PulseControl::load(QStringLiteral("module-pipe-source"),
            { QStringLiteral("source_name=vanishing"), QStringLiteral("file=") + fifo,
                QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1") });
        QVERIFY(module >= 0);
        // Removes the module if a check returns early. It is dismissed below once the test has
        // unloaded the module itself, so that this happens once.
        auto unload = qScopeGuard([module] { PulseControl::unload(module); });

        PulseAudioServer server;
        QVERIFY(server.isConnected());
        AudioCapture capture(server);
        QMutex lock;
        QList<QByteArray> chunks;
        int interruptions = 0;
        capture.setOnChunk([&](const QByteArray &chunk) {
            QMutexLocker l(&lock);
            chunks.append(chunk);
        });
        capture.setOnInterrupted([&] { ++interruptions; });
        // The lock is needed as long as the capture thread may append; after stop and flush the
        // list is read without it.
        auto chunkCount = [&] {
            QMutexLocker l(&lock);
            return chunks.size();
        };
        capture.start(QStringLiteral("vanishing"));
        QCOMPARE(server.defaultSourceName(), QStringLiteral("testmic")); // a chosen device, not the default

        std::vector<qint16> wave = knownWaveform();
        wave.resize(8800); // 0.55 s: five whole chunks and 1,600 bytes over
        QVERIFY(writeToMicrophone(wave, fifo));
        // Five is all that may come while recording: the 1,600 bytes left over wait for a full
        // chunk or for flush.
        QTRY_COMPARE(chunkCount(), 5);

        QVERIFY(PulseControl::setSourceVolume(QStringLiteral("vanishing"), QStringLiteral("30%")));
        // There is no signal for "the volume change was ignored". This source is created after the
        // change, so waiting until the server object lists it gives the change time to be noticed
        // without a fixed sleep.
        const int barrier
            = PulseControl::loadNullSource(QStringLiteral("barrier"), QStringLiteral("Barrier"));
        QVERIFY(barrier >= 0);
        auto unloadBarrier = qScopeGuard([barrier] { PulseControl::unload(barrier); });
        auto hasBarrier = [&server] {
            const QList<AudioSource> sources = server.sources();
            return std::any_of(sources.begin(), sources.end(),
                [](const AudioSource &s) { return s.name == QStringLiteral("barrier"); });
        };
        QTRY_VERIFY(hasBarrier());

        QVERIFY(PulseControl::unload(module));
        unload.dismiss();
        // Still counting from zero, so an interruption caused by the volume change would show up
        // here as a second one.
        QTRY_COMPARE(interruptions, 1);
        capture.stop();
        capture.flush();
        // Neither stop nor flush may report the same loss again.
        QCOMPARE(interruptions, 1);

        QByteArray all;
        for (const QByteArray &c : chunks)
            all += c;
        QCOMPARE(chunks.size(), 6);
        QCOMPARE(chunks.last().size(), 1600);
        // Equality byte for byte also rules out silence in front, gaps, and samples scaled by the
        // 30% volume.
        QCOMPARE(all, QByteArray(reinterpret_cast<const char *>(wave.data()), qsizetype(wave.size() * 2)));
    }

    // The microphone unplugged: the server's only input left, and its default, is the
    // speakers' monitor. A dictation then shows the "no microphone" error, records nothing
    // and sends nothing.
    void noMicrophoneLeftRecordsNothing()
    {
        // Gives the module's number and its argument string; the arguments are kept so that the
        // same microphone can be loaded again.
        const auto mic = PulseControl::findModule(
            QStringLiteral("module-pipe-source"), QStringLiteral("source_name=testmic"));
        QVERIFY(mic);
        QVERIFY(PulseControl::unload(mic->first));
        // Puts the shared microphone back however the test ends, and makes it the default again,
        // as the other tests record from the default.
        auto plugBack = qScopeGuard([&] {
            PulseControl::load(QStringLiteral("module-pipe-source"), mic->second.split(u' '));
            PulseControl::setDefaultSource(QStringLiteral("testmic"));
        });
        PulseAudioServer server;
        // The default moves some time after the unload, so the test waits until the server object
        // has seen it.
        QTRY_COMPARE(server.defaultSourceName(), QStringLiteral("speakers.monitor"));

        // The sound server alone refuses the monitor too, named or as the default.
        for (const QString &name : { QString(), QStringLiteral("speakers.monitor") }) {
            std::optional<AudioServerError> refused;
            try {
                server.record(name, 20, {});
            } catch (const AudioServerError &e) {
                refused = e;
            }
            // record has to throw, and noInput has to name the lack of an input as the cause.
            QVERIFY(refused);
            QVERIFY(refused->noInput);
        }

        // Server, capture, inserter and controller are the real classes; the rest around them is
        // fake, so the failure starts in the real audio code.
        FakeClock clock;
        FakeTimers timers { clock };
        AppEvents events;
        FakeOverlay overlay;
        AudioCapture capture(server);
        FakeCues cues;
        FakeLearner learner;
        FakeAccount account;
        FakeClipboard clipboard;
        FakeKeySynth keys;
        FakeFrontApp front;
        TextInserter inserter(clipboard, keys, timers);
        QList<std::shared_ptr<FakeSession>> sessions;
        DictationController app(
            { clock, timers, events, overlay, capture, {}, cues, learner, account, inserter, front,
                [&](const QString &, const std::optional<QString> &) {
                    // Keeps a share of each session handed out, so it can be inspected after the
                    // controller has let go of it.
                    sessions.append(std::make_shared<FakeSession>());
                    return std::static_pointer_cast<DictationSession>(sessions.last());
                },
                0 });
        // Must exist before the key press, because the message is logged during that call.
        LogCapture log;
        app.pushToTalkDown();
        // No wait in between: the dictation has failed by the time pushToTalkDown returns.
        QVERIFY(!app.hasLiveDictation());
        QCOMPARE(overlay.messages.size(), 1);
        QCOMPARE(overlay.messages[0].text, QStringLiteral("Can't use the microphone"));
        QVERIFY(log.contains(QStringLiteral("Dictation failed: No microphone found.")));
        // -1 stands for no recording stream on the server, so the failed attempt left none behind.
        QCOMPARE(PulseControl::onlySourceOutput(), -1);
        // A session was made although the capture could not start. It therefore has to be
        // cancelled, exactly once, and must have received no audio.
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions[0]->cancels, 1);
        QVERIFY(sessions[0]->chunks().isEmpty());
        app.pushToTalkUp();
    }

    // The server moves the recording to another source (to the speakers' monitor when the
    // microphone goes, or wherever a mixer puts it): that is a device change, and nothing the
    // new source gives is delivered; everything the microphone gave before is.
    void movedStreamDeliversNothingAfter_data()
    {
        QTest::addColumn<bool>("toMonitor");
        QTest::newRow("to the speakers' monitor") << true;
        QTest::newRow("to another input that has sound") << false;
    }
    void movedStreamDeliversNothingAfter()
    {
        QFETCH(bool, toMonitor);
        QTemporaryDir dir;
        const QString otherFifo = dir.filePath(QStringLiteral("other.fifo"));
        int other = -1;
        if (!toMonitor) {
            other = PulseControl::load(QStringLiteral("module-pipe-source"),
                { QStringLiteral("source_name=other"), QStringLiteral("file=") + otherFifo,
                    QStringLiteral("format=s16le"), QStringLiteral("rate=16000"),
                    QStringLiteral("channels=1") });
            QVERIFY(other >= 0);
        }
        // Captures the number by value, so it has to come after the load. In the monitor row it is
        // -1 and there is nothing to unload.
        auto unload = qScopeGuard([other] {
            if (other >= 0)
                PulseControl::unload(other);
        });

        PulseAudioServer server;
        AudioCapture capture(server);
        QMutex lock;
        QList<QByteArray> chunks;
        int interruptions = 0;
        capture.setOnChunk([&](const QByteArray &chunk) {
            QMutexLocker l(&lock);
            chunks.append(chunk);
        });
        capture.setOnInterrupted([&] { ++interruptions; });
        auto chunkCount = [&] {
            QMutexLocker l(&lock);
            return chunks.size();
        };
        capture.start({});
        QCOMPARE(capture.deviceName(), QStringLiteral("Test-Microphone"));
        std::vector<qint16> wave = knownWaveform();
        wave.resize(8800);
        QVERIFY(writeToMicrophone(wave));
        // Five chunks are out and 1,600 bytes are still held back at the moment of the move; those
        // belong to the microphone and must not be lost.
        QTRY_COMPARE(chunkCount(), 5);

        // Finds the capture's stream from the server's side, which works while it is the one
        // recording there.
        const int stream = PulseControl::onlySourceOutput();
        QVERIFY(stream >= 0);
        QVERIFY(PulseControl::moveSourceOutput(
            stream, toMonitor ? QStringLiteral("speakers.monitor") : QStringLiteral("other")));
        QTRY_COMPARE(interruptions, 1);
        // A whole second of sound on the new source, all of it in the stream's reach; either
        // source gets the time to deliver something.
        if (!toMonitor)
            QVERIFY(writeToMicrophone(knownWaveform(), otherFifo));
        // That nothing arrives cannot be waited for, so a fixed time is given in which a wrong
        // chunk could appear.
        QTest::qWait(300);
        capture.stop();
        capture.flush();

        QByteArray all;
        for (const QByteArray &c : chunks)
            all += c;
        // Exactly the 17,600 bytes of the microphone: the held back 1,600 are included, and
        // neither silence nor sound from the new source follows.
        QCOMPARE(all, QByteArray(reinterpret_cast<const char *>(wave.data()), qsizetype(wave.size() * 2)));
    }
};

QTEST_GUILESS_MAIN(TestRealCapture)
#include "tst_realcapture.moc"
