/*
 * Sends two ADPCM blocks through the whole dictation chain and compares the bytes that reach the
 * service with a local decode of the same blocks. One frame number is skipped and one frame is
 * repeated, so the comparison also fixes what happens to gaps and duplicates. The rig's timers are
 * advanced by hand, and waiting for the paste combines that with spinUntil().
 */
#include <QtTest>

#include "ManagerRig.h"
#include "dictation/DictationController.h"
#include "dictation/StreamSession.h"
#include "dictation/TextInserter.h"
#include "recorder/NoteAudio.h"
#include "support/DictationFakes.h"

// A recorder's button dictation from the simulated recorder, over the link and the manager,
// into the real dictation controller, streamed to the fake service and pasted.
class TestRecorderDictation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recorderDictationReachesTheServiceAndIsPasted()
    {
        ManagerRig rig;
        FakeOverlay overlay;
        FakeAudio audio;
        FakeCues cues;
        FakeLearner learner;
        FakeAccount account;
        FakeClipboard clipboard;
        FakeKeySynth keys;
        // The inserter and the key fake share one clipboard, so what is pasted can be compared
        // with what was inserted.
        keys.clipboard = &clipboard;
        FakeFrontApp front;
        TextInserter inserter { clipboard, keys, rig.timers };
        // Only the scheme and the path change; host and port remain those of the fake service.
        QUrl streamUrl = rig.service.baseUrl();
        streamUrl.setScheme(QStringLiteral("ws"));
        streamUrl.setPath(QStringLiteral("/v1/stream"));
        DictationController app(DictationController::Dependencies { rig.clock, rig.timers, rig.events,
            overlay, audio, [] { return QString(); }, cues, learner, account, inserter, front,
            [&](const QString &token, const std::optional<QString> &) {
                return std::static_pointer_cast<DictationSession>(
                    StreamSession::create(streamUrl, token, rig.timers));
            },
            /*ownPid*/ 777 });
        rig.manager->setDictationDelegate(&app);
        // Set before the dictation starts, so the answer is ready when the stream is finished.
        rig.service.answerFinishWith(QJsonObject { { QStringLiteral("type"), QStringLiteral("final") },
            { QStringLiteral("text"), QStringLiteral("Buy more coffee.") },
            { QStringLiteral("words_used"), 3 }, { QStringLiteral("words_remaining"), 997 } });

        QVERIFY(rig.connectFirst());
        const QByteArray adpcm0 = QByteArray::fromHex("1234567890abcdef1234567890abcdef01020304");
        const QByteArray adpcm2 = QByteArray::fromHex("fedcba0987654321fedcba098765432100112233");
        rig.recorder1.startDictation(3, 180);
        // The arguments are the dictation id, the frame number, and the predictor and step index
        // the block is decoded with.
        rig.recorder1.sendAudio(3, 0, 100, 10, adpcm0);
        rig.recorder1.sendAudio(3, 2, -200, 20, adpcm2); // frame 1 was lost on the air
        rig.recorder1.sendAudio(3, 2, -200, 20, adpcm2); // and frame 2 came twice
        rig.advance(20);
        QVERIFY(app.hasLiveDictation());
        QVERIFY(app.isDictationFromRecorder());
        QCOMPARE(audio.starts, 0); // the microphone stays off
        // The frame numbers 0 to 2 make three frames, with the lost one counted.
        rig.recorder1.endDictation(3, 3);
        rig.advance(20);
        // The dictation stops being live before its text has been pasted.
        QVERIFY(!app.hasLiveDictation());

        // The inserter waits on rig.timers, which stand still unless advanced, so the condition
        // itself moves them by 1 ms in each round.
        const bool pasted = ManagerRig::spinUntil([&] {
            rig.timers.advance(1);
            return !keys.pastedContents.isEmpty();
        });
        QVERIFY(pasted);
        QCOMPARE(keys.pastedContents, QStringList { QStringLiteral("Buy more coffee.") });

        auto *peer = rig.service.lastStreamPeer();
        QVERIFY(peer);
        QByteArray streamed;
        // Joined first, because how the samples are divided into socket frames does not matter
        // here.
        for (const QByteArray &frame : peer->binaryFrames())
            streamed += frame;
        QList<qint16> frame0;
        QList<qint16> frame2;
        decodeADPCMBlock(100, 10, adpcm0, frame0);
        decodeADPCMBlock(-200, 20, adpcm2, frame2);
        // Twenty ADPCM bytes give 40 samples, or 80 bytes. The lost frame is replaced by 320
        // samples of silence and the repeated one adds nothing: 80 + 640 + 80 = 800 bytes.
        const QByteArray expected
            = RecorderRelay::pcmData(frame0) + QByteArray(320 * 2, '\0') + RecorderRelay::pcmData(frame2);
        QCOMPARE(streamed, expected);
        QVERIFY(peer->textMessages().size() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestRecorderDictation)
#include "tst_recorderdictation.moc"
