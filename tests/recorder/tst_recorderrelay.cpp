/*
 * Feeds recorder events into a manager and checks what its dictation relay hands to a fake
 * delegate and what state the relay keeps. A start event has to come before audio, because frames
 * are matched against the current dictation's device and number and then against the expected
 * sequence number. Lost frames come out as silence ahead of the next accepted frame, while late,
 * repeated or far-off frames leave no trace. The tests that send events build their own rig, so no
 * relay state or delegate counts carry over between them. The last test leaves dictation and
 * covers the status requests that follow a note announcement.
 */
#include <QtTest>

#include "ManagerRig.h"
#include "recorder/RecorderFrames.h"
#include "support/LogCapture.h"

namespace E = RecorderEvents;

namespace {

const QString dev1 = ManagerRig::id1;
const QString dev2 = ManagerRig::id2;

// The samples are repeatable and differ with the seed, so a mixed-up frame shows in a byte
// comparison. For seeds from zero up, the modulo keeps values within -10000 to 9999, which fits
// qint16.
QList<qint16> samples(int count, int seed)
{
    QList<qint16> out;
    for (int i = 0; i < count; ++i)
        out.append(qint16((seed * 977 + i * 131) % 20000 - 10000));
    return out;
}

// Moves the relay's expected number to next in steps it accepts, then forgets what was relayed.
void primeNextSeq(ManagerRig &rig, quint8 id, int next)
{
    int seq = -1;
    while (seq + 1 != next) {
        seq = std::min(seq + 400, next - 1);
        rig.manager->handleEvent(E::DictationAudio { id, quint16(seq), samples(4, seq) }, dev1);
    }
    rig.delegate.audio.clear();
    rig.delegate.levels.clear();
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot named with the suffix _data first to
// fill the rows, so renaming one of such a pair means renaming both.
class TestRecorderRelay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gapTable_data()
    {
        QTest::addColumn<int>("nextSeq"); // expected number before the frame
        QTest::addColumn<int>("seq");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("silenceBlocks");
        QTest::addColumn<int>("nextAfter");
        QTest::newRow("first frame 0") << 0 << 0 << true << 0 << 1;
        QTest::newRow("first frame 5") << 0 << 5 << true << 5 << 6;
        QTest::newRow("gap 1") << 10 << 11 << true << 1 << 12;
        QTest::newRow("gap 3") << 10 << 13 << true << 3 << 14;
        QTest::newRow("gap 499") << 10 << 509 << true << 499 << 510;
        // The limit is exclusive: 510 - 10 = 500 is refused and the expected number stays at 10,
        // while 509 still passes with 499 blocks of silence.
        QTest::newRow("gap 500 dropped") << 10 << 510 << false << 0 << 10;
        QTest::newRow("repeated frame dropped") << 10 << 9 << false << 0 << 10;
        QTest::newRow("late frame dropped") << 10 << 4 << false << 0 << 10;
        QTest::newRow("65535 then wraps") << 65535 << 65535 << true << 0 << 0;
        QTest::newRow("wrap with one lost") << 65535 << 0 << true << 1 << 1;
        // Distances are taken modulo 65536, so a late frame looks like a huge gap: 65534 - 3 gives
        // 65531, far beyond the limit.
        QTest::newRow("late across the wrap") << 3 << 65534 << false << 0 << 3;
        // Eight numbers are missing here: 65530 to 65535 are six, then 0 and 1.
        QTest::newRow("gap across the wrap") << 65530 << 2 << true << 8 << 3;
    }
    void gapTable()
    {
        QFETCH(int, nextSeq);
        QFETCH(int, seq);
        QFETCH(bool, accepted);
        QFETCH(int, silenceBlocks);
        QFETCH(int, nextAfter);
        ManagerRig rig;
        rig.manager->handleEvent(E::DictationStart { 7, 0 }, dev1);
        QCOMPARE(rig.delegate.starts, 1);
        primeNextSeq(rig, 7, nextSeq);
        QCOMPARE(rig.manager->relay().dictation()->nextSeq, quint16(nextSeq));

        const QList<qint16> pcm = samples(80, seq);
        rig.manager->handleEvent(E::DictationAudio { 7, quint16(seq), pcm }, dev1);
        QCOMPARE(rig.manager->relay().dictation()->nextSeq, quint16(nextAfter));
        // A dropped frame must leave the expected number alone and deliver nothing. Returning here
        // also keeps first() below from being called on an empty list.
        if (!accepted) {
            QVERIFY(rig.delegate.audio.isEmpty());
            return;
        }
        QCOMPARE(rig.delegate.audio.size(), 1);
        const QByteArray &bytes = rig.delegate.audio.first();
        // A lost frame counts as 320 samples of two bytes, whatever the size of the frame that
        // arrives. With 3 lost, 1920 zero bytes precede the 160 bytes of this 80-sample frame.
        const int silentBytes = silenceBlocks * 320 * 2;
        QCOMPARE(bytes.size(), silentBytes + pcm.size() * 2);
        QCOMPARE(bytes.left(silentBytes), QByteArray(silentBytes, '\0'));
        QCOMPARE(bytes.mid(silentBytes), RecorderRelay::pcmData(pcm));
        // The level is the frame's own, whatever silence went before it.
        QCOMPARE(rig.delegate.levels.first(), RecorderRelay::audioLevel(pcm));
    }

    void afterAJumpFramesAreDroppedUntilTheyComeBackInRange()
    {
        ManagerRig rig;
        rig.manager->handleEvent(E::DictationStart { 1, 0 }, dev1);
        primeNextSeq(rig, 1, 10);
        // Each of these is at least 590 ahead of 10. None moves the expected number, so 601 is not
        // taken as the successor of 600.
        for (int seq : { 600, 601, 2000 })
            rig.manager->handleEvent(E::DictationAudio { 1, quint16(seq), samples(8, seq) }, dev1);
        QVERIFY(rig.delegate.audio.isEmpty());
        // Still measured from 10, so this is a gap of 2 and is accepted.
        rig.manager->handleEvent(E::DictationAudio { 1, 12, samples(8, 12) }, dev1);
        QCOMPARE(rig.delegate.audio.size(), 1);
        QCOMPARE(rig.manager->relay().dictation()->nextSeq, quint16(13));
    }

    void emptyFrameCarriesOnlyTheSilence()
    {
        ManagerRig rig;
        rig.manager->handleEvent(E::DictationStart { 1, 0 }, dev1);
        rig.manager->handleEvent(E::DictationAudio { 1, 0, {} }, dev1);
        // Frame 0 moved the expected number to 1, so 3 means two lost blocks, or 1280 zero bytes.
        // An empty frame is still delivered and advances the count.
        rig.manager->handleEvent(E::DictationAudio { 1, 3, {} }, dev1);
        QCOMPARE(rig.delegate.audio, (QList<QByteArray> { QByteArray(), QByteArray(2 * 320 * 2, '\0') }));
        QCOMPARE(rig.delegate.levels, (QList<float> { -100.f, -100.f }));
    }

    void level_data()
    {
        QTest::addColumn<QList<qint16>>("pcm");
        QTest::addColumn<float>("level");
        QTest::newRow("no samples") << QList<qint16> {} << -100.f;
        QTest::newRow("zeros") << QList<qint16>(50, 0) << -100.f;
        // Levels are relative to 32768, so only the most negative sample reaches exactly 0 dB.
        QTest::newRow("full scale") << QList<qint16>(50, -32768) << 0.f;
        QTest::newRow("half scale") << QList<qint16>(50, 16384) << float(10 * std::log10(0.25));
        // The level comes from the mean square: (0.25 + 0.25 + 0 + 0) / 4 = 0.125, about -9 dB.
        // The sign of a sample does not matter.
        QTest::newRow("mixed") << QList<qint16> { 16384, -16384, 0, 0 } << float(10 * std::log10(0.125));
    }
    void level()
    {
        QFETCH(QList<qint16>, pcm);
        QFETCH(float, level);
        QVERIFY(qAbs(RecorderRelay::audioLevel(pcm) - level) < 1e-4f);
    }

    void pcmBytesAreLittleEndian()
    {
        // For example, -2 is 0xfffe and is written as fe ff.
        QCOMPARE(RecorderRelay::pcmData({ 1, -2, 0x1234, -32768 }), QByteArray::fromHex("0100feff34120080"));
        QCOMPARE(RecorderRelay::pcmData({}), QByteArray());
    }

    void otherRecordersStartIsLoggedAndIgnored()
    {
        ManagerRig rig;
        LogCapture log;
        rig.manager->handleEvent(E::DictationStart { 1, 250 }, dev1);
        // The second start is logged like the first, but the relay stays with dev1 until that
        // dictation finishes.
        rig.manager->handleEvent(E::DictationStart { 9, 40 }, dev2);
        QVERIFY(log.contains(QStringLiteral("Dictation 1 from a1b2c3d4e5f6 (250 ms recorded)")));
        QVERIFY(log.contains(QStringLiteral("Dictation 9 from 0a0b0c0d0e0f (40 ms recorded)")));
        QCOMPARE(rig.delegate.starts, 1);
        rig.manager->handleEvent(E::DictationAudio { 9, 0, samples(4, 1) }, dev2);
        rig.manager->handleEvent(E::DictationAudio { 1, 0, samples(4, 2) }, dev1);
        QCOMPARE(rig.delegate.audio.size(), 1);
        rig.manager->handleEvent(E::DictationEnd { 9, 1 }, dev2);
        QCOMPARE(rig.delegate.ends, 0);
        QCOMPARE(rig.manager->relay().dictation()->device, dev1);
    }

    void sameRecorderRestartsWithoutEnding()
    {
        ManagerRig rig;
        rig.manager->handleEvent(E::DictationStart { 1, 0 }, dev1);
        primeNextSeq(rig, 1, 30);
        rig.manager->handleEvent(E::DictationStart { 2, 0 }, dev1);
        // The new start replaces the number and sets the expected sequence back to 0, dropping the
        // 30 reached before.
        QCOMPARE(*rig.manager->relay().dictation(), (RecorderRelay::Dictation { dev1, 2, 0 }));
        QCOMPARE(rig.delegate.ends, 0);
        QCOMPARE(rig.delegate.starts, 1); // a dictation is live: the controller is not told again
        // Only the old dictation number keeps this frame out: measured from 0, a gap of 30 would
        // have been accepted.
        rig.manager->handleEvent(E::DictationAudio { 1, 30, samples(4, 1) }, dev1);
        QVERIFY(rig.delegate.audio.isEmpty());
    }

    void endAndCancelNeedTheRelayedNumber_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("end") << false;
        QTest::newRow("cancel") << true;
    }
    void endAndCancelNeedTheRelayedNumber()
    {
        QFETCH(bool, cancel);
        ManagerRig rig;
        rig.manager->handleEvent(E::DictationStart { 5, 0 }, dev1);
        const auto finish = [&](quint8 id, const QString &device) {
            if (cancel)
                rig.manager->handleEvent(E::DictationCancel { id }, device);
            else
                rig.manager->handleEvent(E::DictationEnd { id, 10 }, device);
        };
        // One call has the wrong number and the next the wrong device. Both must match before the
        // relay lets go of the dictation.
        finish(6, dev1);
        finish(5, dev2);
        QVERIFY(rig.manager->relay().dictation());
        QCOMPARE(rig.delegate.ends + rig.delegate.cancels, 0);
        finish(5, dev1);
        QVERIFY(!rig.manager->relay().dictation());
        QCOMPARE(rig.delegate.ends, cancel ? 0 : 1);
        QCOMPARE(rig.delegate.cancels, cancel ? 1 : 0);
    }

    void hotkeyDictationIsNeitherStartedNorEnded()
    {
        ManagerRig rig;
        // Has to be set before the start event, since the relay then tracks the recorder without
        // telling the delegate to start, and later does not end a dictation it did not begin.
        rig.delegate.live = true; // a push-to-talk dictation
        rig.manager->handleEvent(E::DictationStart { 1, 0 }, dev1);
        QCOMPARE(rig.delegate.starts, 0);
        QVERIFY(rig.manager->relay().dictation());
        rig.manager->handleEvent(E::DictationAudio { 1, 0, samples(4, 1) }, dev1);
        QCOMPARE(rig.delegate.audio.size(), 1); // handed over; the controller ignores it
        rig.manager->handleEvent(E::DictationEnd { 1, 1 }, dev1);
        QVERIFY(!rig.manager->relay().dictation());
        QCOMPARE(rig.delegate.ends, 0);
        QVERIFY(rig.delegate.live);
    }

    void withoutAControllerTheRelayStillFollows()
    {
        ManagerRig rig;
        rig.manager->setDictationDelegate(nullptr);
        rig.manager->handleEvent(E::DictationStart { 1, 0 }, dev1);
        rig.manager->handleEvent(E::DictationAudio { 1, 4, samples(4, 1) }, dev1);
        // Sequence tracking does not depend on a delegate: frame 4 is accepted as a gap of 4 from
        // 0.
        QCOMPARE(rig.manager->relay().dictation()->nextSeq, quint16(5));
        rig.manager->handleEvent(E::DictationEnd { 1, 1 }, dev1);
        QVERIFY(!rig.manager->relay().dictation());
        QCOMPARE(rig.delegate.starts, 0);
    }

    void controllerIsHeldWeakly()
    {
        ManagerRig rig;
        auto gone = std::make_unique<FakeRecorderDelegate>();
        rig.manager->setDictationDelegate(gone.get());
        // Destroyed while still registered, so the start event below would reach a dangling
        // pointer if the manager kept a plain one.
        gone.reset();
        rig.manager->handleEvent(E::DictationStart { 1, 0 }, dev1); // must not touch it
        QVERIFY(rig.manager->relay().dictation());
    }

    void noteReadyRefreshesTheStatus()
    {
        ManagerRig rig;
        QVERIFY(rig.connectFirst());
        const auto statuses
            = [&] { return rig.recorder1.receivedTypes().count(RecorderFrame::statusRequest); };
        // Taken after connecting, so that status requests made during the connection are not
        // counted.
        const int before = statuses();
        rig.recorder1.addNote(3, 100);
        rig.recorder1.announceNote(3);
        rig.advance(20);
        // The refresh the event asks for, then the one that ends the sync it starts (whose
        // upload of this note, not a note file, fails and leaves it on the recorder).
        QCOMPARE(statuses(), before + 2);
        QCOMPARE(rig.manager->states().value(ManagerRig::id1).notesWaiting, 1);
    }
};

// These tests need an event loop but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestRecorderRelay)
#include "tst_recorderrelay.moc"
