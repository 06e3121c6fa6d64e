/*
 * Drives the dictation controller through key presses, recorder calls and stream outcomes, with
 * fakes at its edges and time that moves only by hand. A press opens a session and starts capture,
 * and its release finishes it at once or after a short wait. The test then settles the fake
 * session with a transcript or an error and looks at pasted text, messages, cues and events. A
 * live dictation and finishing ones can overlap. Queued controller work runs only when the rig
 * settles, so a test has to settle before it relies on that work.
 */
#include <QtTest>

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "dictation/DictationController.h"
#include "dictation/TextInserter.h"
#include "dictation/overlay/OverlayPanel.h"
#include "overlay/FakeOverlayView.h"
#include "service/Records.h"
#include "support/DictationFakes.h"
#include "support/FakeScreenGeometry.h"
#include "support/FakeTime.h"
#include "support/LogCapture.h"

namespace {

FinalTranscript transcript(const QString &text, std::optional<QString> recording = std::nullopt)
{
    FinalTranscript t;
    t.text = text;
    // Differs from the text so that a test can tell which of the two was passed on. polishMs stays
    // unset here, and a history record made from such a result has no raw transcript.
    t.rawText = text + QStringLiteral(" (raw)");
    t.recordingID = std::move(recording);
    t.wordsUsed = 3;
    t.wordsRemaining = 4997;
    t.durationMs = 2100;
    return t;
}

// Everything a controller needs, on fakes and manual time.
struct Rig
{
    FakeClock clock;
    FakeTimers timers { clock };
    AppEvents events;
    FakeOverlay overlay;
    FakeAudio audio;
    FakeCues cues;
    FakeLearner learner;
    FakeAccount account;
    FakeClipboard clipboard;
    FakeKeySynth keys;
    FakeFrontApp front;
    // Members are initialised in declaration order, so the clipboard, keys and timers used here
    // have to stay above this line.
    TextInserter inserter { clipboard, keys, timers };
    // Kept in the order of opening, so the n-th dictation is sessions[n - 1]. The list also keeps
    // a session alive for the test after the controller has let go of it.
    QList<std::shared_ptr<FakeSession>> sessions;
    std::unique_ptr<DictationController> app;

    // The real pill, for the tests of what it shows.
    QTemporaryDir dir;
    std::unique_ptr<Defaults> defaults;
    FakeScreenGeometry screens;
    FakeOverlayView::Log view;
    std::unique_ptr<OverlayPanel> pill;

    // With realPill the controller talks to an OverlayPanel instead of the overlay fake. Such a
    // test has to look at pill->phase(), because the fake then records nothing.
    explicit Rig(bool realPill = false)
    {
        // Linked before the controller exists, so the key synth knows the same clipboard that the
        // inserter was given.
        keys.clipboard = &clipboard;
        DictationOverlay *shown = &overlay;
        if (realPill) {
            defaults = std::make_unique<Defaults>(dir.filePath(QStringLiteral("settings.ini")));
            screens.list = { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050) } };
            pill = std::make_unique<OverlayPanel>(OverlayPanel::Dependencies { clock, timers, *defaults,
                screens, [this] { return std::make_unique<FakeOverlayView>(view); }, [] { return 0.5; },
                [] { return false; } });
            // The pill is set up before the controller is built on it, so the first press finds it
            // ready.
            pill->setUp();
            shown = pill.get();
        }
        app = std::make_unique<DictationController>(
            DictationController::Dependencies { clock, timers, events, *shown, audio,
                [] { return QStringLiteral("usb-mic-1"); }, cues, learner, account, inserter, front,
                [this](const QString &token, const std::optional<QString> &appName) {
                    // Runs once for each dictation that gets as far as opening a session. The test
                    // plays the server's side later through this same object.
                    auto s = std::make_shared<FakeSession>();
                    s->token = token;
                    s->appName = appName;
                    sessions.append(s);
                    return std::static_pointer_cast<DictationSession>(s);
                },
                /*ownPid*/ 777 });
    }

    // Every session ends, as the real one does within its watchdog, so no wait outlives the test.
    ~Rig()
    {
        for (const auto &s : sessions)
            s->settle(StreamError::cancelled());
        // The cancellations above may leave resumptions queued. They run here, while the members
        // they use still exist.
        settle();
    }

    // Lets queued calls (the finish task, early errors, coroutine resumptions) run.
    static void settle()
    {
        // Sends only queued calls and moves no timer. The fixed number of rounds gives a call
        // queued by an earlier one its turn, without a real event loop that could wait for ever.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    void advance(qint64 ms)
    {
        // Timers go first, so calls queued by those that fire are run by the settle that follows.
        timers.advance(ms);
        settle();
    }
    void press() { app->pushToTalkDown(); }
    void release() { app->pushToTalkUp(); }
    // Does not settle after the release. Some tests use that gap to act before the queued finish
    // runs; the others call settle() themselves.
    void hold(qint64 ms)
    {
        press();
        advance(ms);
        release();
    }
    // The newest session, or null when none was opened, as after a press without a token.
    std::shared_ptr<FakeSession> last() const { return sessions.isEmpty() ? nullptr : sessions.last(); }
};

} // namespace

class TestDictationController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The hold is measured from press to release, and exactly 300 ms already counts as long. After
    // a shorter press the dictation stays live for 300 ms from the release, not from the press: a
    // 0.299 s press ends at 0.599 s.
    void pressTable_data()
    {
        QTest::addColumn<qint64>("holdMs");
        QTest::addColumn<qint64>("finishedAfterReleaseMs");
        QTest::newRow("0.1 s press waits 0.3 s") << qint64(100) << qint64(300);
        QTest::newRow("0.299 s press waits") << qint64(299) << qint64(300);
        QTest::newRow("0.300 s press finishes at once") << qint64(300) << qint64(0);
        QTest::newRow("long hold finishes at once") << qint64(4000) << qint64(0);
    }
    void pressTable()
    {
        QFETCH(qint64, holdMs);
        QFETCH(qint64, finishedAfterReleaseMs);
        Rig rig;
        rig.hold(holdMs);
        QVERIFY(rig.last());
        if (finishedAfterReleaseMs > 0) {
            QVERIFY(rig.app->hasLiveDictation());
            // Stops one millisecond short and then crosses the limit, so a wait that ends early or
            // late is caught.
            rig.advance(finishedAfterReleaseMs - 1);
            QVERIFY(rig.app->hasLiveDictation());
            rig.advance(1);
        }
        rig.settle(); // the wait for the result starts on the next turn of the loop
        QVERIFY(!rig.app->hasLiveDictation());
        // The session that was live is now the finishing one; it is handed over, not replaced.
        QCOMPARE(rig.app->finishingSession(), std::static_pointer_cast<DictationSession>(rig.last()));
        QVERIFY(rig.last()->finishCalled);
        QCOMPARE(rig.cues.played, (QStringList { QStringLiteral("start"), QStringLiteral("stop") }));
        QVERIFY(rig.overlay.transcribing);
        QCOMPARE(rig.audio.stops, 1);
        // Unbinding the callback lets go of the session and keeps later audio away from it.
        QVERIFY(!rig.audio.onChunk);
    }

    void secondPressSwitchesToHandsFreeAndThirdFinishes()
    {
        Rig rig;
        rig.hold(100);
        rig.advance(200); // within the 0.3 s wait
        rig.press();
        QVERIFY(rig.app->isHandsFree());
        QCOMPARE(rig.overlay.handsFreeLooks, 1);
        rig.advance(100);
        rig.release(); // the release of the switching press is ignored
        // Far past the 0.3 s wait, so the second press must have called off the pending finish.
        // Otherwise the dictation would have ended 0.3 s after the first release.
        rig.advance(5000);
        QVERIFY(rig.app->hasLiveDictation());
        QCOMPARE(rig.sessions.size(), 1);

        rig.press(); // ends hands-free
        rig.settle();
        QVERIFY(!rig.app->hasLiveDictation());
        QVERIFY(rig.last()->finishCalled);
        rig.release(); // and its release does nothing
        QCOMPARE(rig.sessions.size(), 1);
        QVERIFY(!rig.app->isHandsFree());
    }

    void handsFreeWhileAMessageShowsHasNoCloseButton()
    {
        Rig rig;
        rig.hold(100);
        rig.overlay.currentPhase = OverlayPhase::Message; // e.g. a learned word still showing
        rig.press();
        QVERIFY(rig.app->isHandsFree());
        // The mode changes but the overlay is not asked for its hands-free look, which would
        // replace the message.
        QCOMPARE(rig.overlay.handsFreeLooks, 0);
    }

    void closeButtonCancelsHandsFree()
    {
        Rig rig;
        rig.hold(100);
        rig.press();
        rig.app->cancelListening();
        QVERIFY(!rig.app->hasLiveDictation());
        QCOMPARE(rig.last()->cancels, 1);
        // A cancel by the user is silent: no error and no notice.
        QVERIFY(rig.overlay.messages.isEmpty());
        rig.release(); // the switching press's release is still ignored, nothing starts
        // The press after the ignored release is an ordinary one again and opens a second session.
        rig.press();
        QCOMPARE(rig.sessions.size(), 2);
    }

    // Each press arms a check for 2 s later. It has to remember which session it was armed for, or
    // the first one's check would end the second dictation only 0.5 s after it began.
    void noAudioCheckComparesIdentities()
    {
        Rig rig;
        rig.audio.audioArrived = false;
        rig.hold(1000); // first dictation finishes at 1 s
        rig.advance(500);
        rig.press(); // second starts at 1.5 s
        rig.advance(600); // the first's check (2 s) passes: not the live session
        QVERIFY(rig.app->hasLiveDictation());
        QVERIFY(rig.overlay.messages.isEmpty());
        rig.advance(1400); // the second's own check at 3.5 s
        QVERIFY(!rig.app->hasLiveDictation());
        // Index 1 is the second dictation. Its own check cancels it and reports the error once.
        QCOMPARE(rig.sessions[1]->cancels, 1);
        QCOMPARE(rig.overlay.messages.size(), 1);
        QCOMPARE(rig.overlay.messages[0].text, QStringLiteral("No sound from the mic"));
        QCOMPARE(rig.overlay.messages[0].symbol, QStringLiteral("mic.slash"));
        QCOMPARE(rig.cues.played.last(), QStringLiteral("error"));
    }

    void noAudioDetailNamesTheDevice()
    {
        Rig rig;
        rig.audio.audioArrived = false;
        // With an empty device name the log line says "The microphone" in its place.
        rig.audio.name.clear();
        LogCapture log;
        rig.press();
        rig.advance(2000);
        QVERIFY(log.contains(QStringLiteral("Dictation failed: The microphone sent no audio")));
    }

    void escCancelsTheLiveOneFirstThenTheFinishingOne()
    {
        Rig rig;
        // Held longer than 0.3 s, so this one is finishing by the time the next press opens a live
        // one beside it.
        rig.hold(500);
        const auto finishing = rig.last();
        rig.press();
        const auto live = rig.last();
        QVERIFY(live != finishing);

        rig.app->cancelListening(); // the router calls this first while a dictation listens
        QVERIFY(!rig.app->hasLiveDictation());
        QCOMPARE(live->cancels, 1);
        QCOMPARE(finishing->cancels, 0);
        QVERIFY(rig.app->hasFinishingDictation());

        // Reaches the finishing dictation, which cancelListening left alone.
        rig.app->cancelTranscription();
        QCOMPARE(finishing->cancels, 1);
        QVERIFY(!rig.app->hasFinishingDictation());
        QVERIFY(!rig.overlay.transcribing);
        // An outcome can still arrive after the cancel. It has to be dropped without touching the
        // clipboard or the pill.
        finishing->settle(transcript(QStringLiteral("late")));
        rig.settle();
        QVERIFY(rig.clipboard.writes == 0);
        QVERIFY(rig.overlay.messages.isEmpty());
    }

    void cancelledBeforeTheResultPastesNothing()
    {
        Rig rig;
        rig.hold(500);
        const auto s = rig.last();
        // Called before anything settles, so the finish queued by the release has not started to
        // wait yet. A cancel at this point must hold too.
        rig.app->cancelTranscription();
        rig.settle();
        QVERIFY(!rig.app->lastTranscription());
        QVERIFY(rig.keys.pastedContents.isEmpty());
        QVERIFY(rig.overlay.messages.isEmpty());
        QCOMPARE(s->cancels, 1);
    }

    // The release makes the session a finishing one while its error is still queued, so both the
    // early callback and the finish could report the same failure. Only one of them may.
    void earlyErrorRacingTheReleaseShowsOnce()
    {
        Rig rig;
        LogCapture log;
        rig.press();
        rig.advance(1000);
        rig.last()->earlyError(StreamError::server(QStringLiteral("busy"), QStringLiteral("Busy now")));
        rig.release(); // before the queued early error is handled
        rig.settle();
        QCOMPARE(rig.overlay.messages.size(), 1);
        QCOMPARE(rig.overlay.messages[0].text, QStringLiteral("Sayvo is busy, try again"));
        QCOMPARE(rig.overlay.messages[0].symbol, QStringLiteral("hourglass"));
        // Messages, log lines and cues are counted separately, because a double report could show
        // up in just one of them.
        int failed = 0;
        for (const auto &l : log.lines(QStringLiteral("app")))
            failed += l.message.startsWith(QStringLiteral("Dictation failed")) ? 1 : 0;
        QCOMPARE(failed, 1);
        QCOMPARE(rig.cues.played.count(QStringLiteral("error")), 1);
    }

    void insufficientCredits_data()
    {
        QTest::addColumn<bool>("whileListening");
        QTest::newRow("while listening opens Add words") << true;
        QTest::newRow("after the release only shows the message") << false;
    }
    void insufficientCredits()
    {
        QFETCH(bool, whileListening);
        Rig rig;
        QSignalSpy openAddWords(&rig.events, &AppEvents::sayvoOpenAddWords);
        rig.press();
        rig.advance(1000);
        const auto error
            = StreamError::server(QStringLiteral("insufficient_credits"), QStringLiteral("No words"));
        // In the listening case the key is never released: the error itself ends the dictation,
        // which is why no stop cue is expected for it.
        if (whileListening) {
            rig.last()->earlyError(error);
            rig.settle();
        } else {
            rig.release();
            rig.settle();
            rig.last()->settle(error);
            rig.settle();
        }
        QCOMPARE(rig.overlay.messages.size(), 1);
        QCOMPARE(rig.overlay.messages[0].text, QStringLiteral("You're out of words"));
        QVERIFY(!rig.app->hasLiveDictation());
        // Add words opens 1200 ms after the message, and only for an error that came while
        // listening. At 1199 ms neither case has opened it.
        rig.advance(1199);
        QCOMPARE(openAddWords.size(), 0);
        rig.advance(1);
        QCOMPARE(openAddWords.size(), whileListening ? 1 : 0);
        QCOMPARE(rig.cues.played.contains(QStringLiteral("stop")), !whileListening);
    }

    void unauthorizedSignsOut_data()
    {
        QTest::addColumn<bool>("early");
        QTest::newRow("early") << true;
        QTest::newRow("at the finish") << false;
    }
    void unauthorizedSignsOut()
    {
        QFETCH(bool, early);
        Rig rig;
        QSignalSpy unauthorized(&rig.events, &AppEvents::sayvoUnauthorized);
        rig.press();
        const auto error = StreamError::server(QStringLiteral("unauthorized"), QStringLiteral("Expired"));
        // The early error comes right after the press, with no time passed. The other case holds
        // for 0.5 s and fails in the wait for the result. Both must post the event once.
        if (early) {
            rig.last()->earlyError(error);
        } else {
            rig.advance(500);
            rig.release();
            rig.settle();
            rig.last()->settle(error);
        }
        rig.settle();
        QCOMPARE(unauthorized.size(), 1);
        // value(0) gives an empty message when the list is empty, so a missing one fails as a text
        // mismatch instead of a bad index.
        QCOMPARE(rig.overlay.messages.value(0).text, QStringLiteral("Sign in to Sayvo"));
    }

    void finishErrors_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("offline") << "connection"
                                 << "You're offline"
                                 << "wifi.slash";
        QTest::newRow("watchdog") << "timeout"
                                  << "That took too long, try again"
                                  << "clock.badge.exclamationmark";
        // An empty title stands for no message at all.
        QTest::newRow("cancelled") << "cancelled" << QString() << QString();
    }
    void finishErrors()
    {
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        Rig rig;
        rig.hold(500);
        // Lets the wait for the result begin, so that the error arrives during it and not ahead of
        // it.
        rig.settle();
        StreamError error = code == u"connection"
            ? StreamError::connection(QStringLiteral("Host unreachable"))
            : code == u"timeout" ? StreamError::timedOut()
                                 : StreamError::cancelled();
        rig.last()->settle(error);
        rig.settle();
        QVERIFY(!rig.app->hasFinishingDictation());
        if (title.isEmpty()) {
            QVERIFY(rig.overlay.messages.isEmpty());
            return;
        }
        QCOMPARE(rig.overlay.messages.size(), 1);
        QCOMPARE(rig.overlay.messages[0].text, title);
        QCOMPARE(rig.overlay.messages[0].symbol, symbol);
        QCOMPARE(rig.overlay.messages[0].kind, MessageKind::Error);
    }

    void resultPastesUpdatesBalanceAndPostsHistory()
    {
        Rig rig;
        // Set before the hold because createdAt is checked to the millisecond: 10:00 plus 800 ms
        // of holding and 250 ms of waiting is 10:00:01.050.
        rig.clock.setNow(QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC));
        QSignalSpy added(&rig.events, &AppEvents::sayvoRecordingAdded);
        rig.hold(800);
        // This wait becomes latencyMs, counted from the release to the result. The server's own
        // figure of 120, set below, must not take its place.
        rig.advance(250);
        FinalTranscript t = transcript(QStringLiteral("Hello there"), QStringLiteral("rec-9"));
        // The polish time is what makes the history record carry the raw text; the last step of
        // resultEdgeCases shows a record without it.
        t.polishMs = 40;
        t.serverLatencyMs = 120;
        rig.last()->settle(t);
        rig.settle();

        QCOMPARE(rig.keys.pastedContents, QStringList { QStringLiteral("Hello there") });
        QCOMPARE(rig.app->lastTranscription(), std::optional<QString>(QStringLiteral("Hello there")));
        QCOMPARE(rig.account.wordsRemaining, std::optional<qint64>(4997));
        QCOMPARE(rig.learner.watches.size(), 1);
        QCOMPARE(rig.learner.watches[0].raw, QStringLiteral("Hello there (raw)"));
        QCOMPARE(rig.learner.watches[0].app, std::optional<QString>(QStringLiteral("Text Editor")));
        QVERIFY(!rig.overlay.transcribing);

        QCOMPARE(added.size(), 1);
        // The signal carries the record inside a QVariant, so it is unwrapped before its fields
        // can be compared.
        const auto r = added[0][0].value<QVariant>().value<RemoteRecording>();
        QCOMPARE(r.id, QStringLiteral("rec-9"));
        QCOMPARE(r.createdAt, QDateTime(QDate(2026, 5, 4), QTime(10, 0, 1, 50), Qt::UTC));
        QCOMPARE(r.durationMs, 2100);
        QCOMPARE(r.transcript, QStringLiteral("Hello there"));
        QCOMPARE(r.words, 3);
        QCOMPARE(r.latencyMs, std::optional<qint64>(250));
        QCOMPARE(r.outputScript, QStringLiteral("native"));
        QCOMPARE(r.model, QString());
        QCOMPARE(r.appName, std::optional<QString>(QStringLiteral("Text Editor")));
        QCOMPARE(r.rawTranscript, std::optional<QString>(QStringLiteral("Hello there (raw)")));
        QCOMPARE(r.polishMs, std::optional<qint64>(40));
    }

    void resultEdgeCases()
    {
        Rig rig;
        QSignalSpy added(&rig.events, &AppEvents::sayvoRecordingAdded);
        // Empty text: balance updated, nothing pasted, no history.
        rig.hold(500);
        rig.settle();
        FinalTranscript empty = transcript(QString(), QStringLiteral("rec-1"));
        empty.wordsRemaining = 0; // a final without the balance reads as 0
        rig.last()->settle(empty);
        rig.settle();
        // An optional that holds 0 is not an empty one: a zero balance has to reach the account as
        // a value.
        QCOMPARE(rig.account.wordsRemaining, std::optional<qint64>(0));
        QVERIFY(rig.keys.pastedContents.isEmpty());
        QCOMPARE(added.size(), 0);

        // No recording id and no polish time: pasted, no history; a recorder-style result.
        rig.hold(500);
        rig.settle();
        rig.last()->settle(transcript(QStringLiteral("Second")));
        rig.settle();
        QCOMPARE(rig.keys.pastedContents.size(), 1);
        QCOMPARE(added.size(), 0);

        rig.hold(500);
        rig.settle();
        rig.last()->settle(transcript(QStringLiteral("Third"), QStringLiteral("r3")));
        rig.settle();
        // This result has an id and raw text but no polish time, so it enters the history with an
        // empty rawTranscript.
        const auto r = added.last()[0].value<QVariant>().value<RemoteRecording>();
        QCOMPARE(r.rawTranscript, std::optional<QString>());
    }

    void twoDictationsPasteInArrivalOrder()
    {
        Rig rig;
        rig.hold(500);
        const auto first = rig.last();
        rig.hold(500);
        const auto second = rig.last();
        rig.settle();
        // The later dictation answers first and is pasted first; nothing waits for the older one
        // to keep the order of speaking.
        second->settle(transcript(QStringLiteral("two")));
        rig.settle();
        rig.advance(500); // restore of the first paste
        first->settle(transcript(QStringLiteral("one")));
        rig.settle();
        QCOMPARE(rig.keys.pastedContents, (QStringList { QStringLiteral("two"), QStringLiteral("one") }));
        // Each result removes its own dictation, whichever order they come in, so none is left
        // over.
        QVERIFY(!rig.app->hasFinishingDictation());
    }

    void noTokenShowsSignInAndOpensNothing()
    {
        Rig rig;
        rig.account.token.clear();
        // The token is looked up on each press, before a session or capture is opened. Two
        // attempts therefore give two messages and start nothing.
        rig.hold(500);
        rig.hold(500);
        QVERIFY(rig.sessions.isEmpty());
        QCOMPARE(rig.overlay.messages.size(), 2);
        QCOMPARE(rig.overlay.messages[0].text, QStringLiteral("Sign in to Sayvo"));
        QCOMPARE(rig.overlay.messages[0].symbol, QStringLiteral("person.crop.circle.badge.exclamationmark"));
        QCOMPARE(rig.audio.starts, 0);
    }

    void frontApplicationName()
    {
        Rig rig;
        // 777 is also the ownPid given to the controller, so the application in front counts as
        // itself. Neither the session nor the learner gets a name then.
        rig.front.app->pid = 777; // our own window in front
        rig.press();
        QCOMPARE(rig.last()->appName, std::optional<QString>());
        QVERIFY(!rig.app->dictationAppName());
        QCOMPARE(rig.learner.prepared.size(), 1);
        QVERIFY(!rig.learner.prepared[0]);
        QCOMPARE(rig.last()->token, QStringLiteral("tok-1"));
    }

    void captureFailureCancelsAndUnbindsTheSession()
    {
        Rig rig;
        // The session is already open when capture fails, so it has to be cancelled and not just
        // forgotten.
        rig.audio.failStart = true;
        rig.press();
        QVERIFY(!rig.app->hasLiveDictation());
        QCOMPARE(rig.last()->cancels, 1);
        QVERIFY(!rig.audio.onChunk); // the callback must not keep the dead session
        QCOMPARE(rig.overlay.messages.value(0).text, QStringLiteral("Can't use the microphone"));
        QCOMPARE(rig.audio.startedWith, QStringLiteral("usb-mic-1"));
        rig.release();
        // Past the 2 s no-audio check and the release, neither of which may add a second message
        // for the same failure.
        rig.advance(3000);
        QCOMPARE(rig.overlay.messages.size(), 1);
    }

    void chunksAndTheLastPartialChunkReachTheSession()
    {
        Rig rig;
        rig.press();
        rig.audio.feed(QByteArray(3200, 'a'));
        // The part of a chunk still held back by the capture comes out at the release. It reaches
        // the session only if capture is stopped while the callback is still bound.
        rig.audio.pendingTail = QByteArray(1000, 'b');
        rig.advance(500);
        rig.release();
        // Order counts as well as content: the shorter tail has to follow the full chunk.
        QCOMPARE(rig.last()->chunks(), (QList<QByteArray> { QByteArray(3200, 'a'), QByteArray(1000, 'b') }));
        rig.audio.feed(QByteArray(3200, 'c')); // after the finish nothing more is bound
        QCOMPARE(rig.last()->chunks().size(), 2);
    }

    void recorderDictation()
    {
        Rig rig;
        rig.app->recorderDictationStarted();
        QVERIFY(rig.app->isDictationFromRecorder());
        // A recorder sends its own audio, so the microphone must stay closed.
        QCOMPARE(rig.audio.starts, 0);
        // Keys are ignored while a recorder dictation is live.
        rig.press();
        rig.release();
        QCOMPARE(rig.sessions.size(), 1);
        QVERIFY(rig.app->hasLiveDictation());
        // One call feeds both sides: the bytes go to the session and the level to the overlay.
        rig.app->recorderDictationAudio(QByteArray(640, 'r'), -20.f);
        QCOMPARE(rig.last()->chunks().size(), 1);
        QCOMPARE(rig.overlay.levels, QList<double> { -20.0 });
        rig.advance(5000); // no no-audio check for a recorder
        QVERIFY(rig.app->hasLiveDictation());
        rig.app->recorderDictationEnded();
        QVERIFY(!rig.app->hasLiveDictation());
        QVERIFY(!rig.app->isDictationFromRecorder());
        rig.settle();
        QVERIFY(rig.last()->finishCalled);
        // Audio that arrives after the end is dropped; the finished session keeps its single
        // chunk.
        rig.app->recorderDictationAudio(QByteArray(640, 'r'), -20.f);
        QCOMPARE(rig.last()->chunks().size(), 1);
    }

    void recorderEndAndCancelNeedARecorderDictation()
    {
        Rig rig;
        rig.press();
        // Ending and cancelling through the recorder calls must leave a dictation started by the
        // key alone.
        rig.app->recorderDictationEnded();
        rig.app->recorderDictationCancelled();
        QVERIFY(rig.app->hasLiveDictation());
        rig.app->recorderDictationStarted(); // a live hotkey dictation goes on
        QCOMPARE(rig.sessions.size(), 1);
        QVERIFY(!rig.app->isDictationFromRecorder());
    }

    void pasteAgain()
    {
        Rig rig;
        // Nothing has been dictated yet, so there is no text and the call does nothing.
        rig.app->pasteLastTranscription();
        QVERIFY(rig.keys.pastedContents.isEmpty());
        rig.hold(500);
        rig.settle();
        rig.last()->settle(transcript(QStringLiteral("again")));
        rig.settle();
        // Gives the first paste time to complete before the next one uses the clipboard.
        rig.advance(300);
        // Into a terminal: with the chord it pastes with, as a dictation there would be.
        rig.keys.chord = PasteChord::CtrlShiftV;
        rig.app->pasteLastTranscription();
        QCOMPARE(rig.keys.chords, (QList<PasteChord> { PasteChord::CtrlV, PasteChord::CtrlShiftV }));
        QCOMPARE(rig.keys.pastedContents.last(), QStringLiteral("again"));
        // Gives the second paste time to put the clipboard back, so the text found there below
        // comes from the third call.
        rig.advance(2000);
        rig.keys.able = false;
        rig.app->pasteLastTranscription();
        QCOMPARE(rig.learner.stops, 2);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("again")));
        QVERIFY(rig.overlay.messages.isEmpty()); // silently, without the fallback message
    }

    void clipboardFallbackWhenNoPasteCanBeSynthesized()
    {
        Rig rig;
        rig.keys.able = false;
        // Stands for what the user had copied. It must not come back later, because the message
        // tells the user to paste the dictated text by hand.
        rig.clipboard.content = QStringLiteral("mine");
        rig.hold(500);
        rig.settle();
        rig.last()->settle(transcript(QStringLiteral("dictated")));
        rig.settle();
        // Longer than the 500 ms another test allows for a restore, so a restore that was still
        // pending would be noticed.
        rig.advance(1000);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        QCOMPARE(rig.overlay.messages.size(), 1);
        QCOMPARE(rig.overlay.messages[0].text, QStringLiteral("Copied. Press Ctrl+V to paste"));
        QCOMPARE(rig.overlay.messages[0].kind, MessageKind::Info);
        QVERIFY(!rig.cues.played.contains(QStringLiteral("error")));
        QVERIFY(rig.learner.watches.isEmpty());
    }

    // What the real pill shows after each step of overlapping dictations. Steps: "hold" (a
    // press held 0.5 s, still down), "up" (its release), "result<n>" and "error<n>" (the
    // outcome of the n-th dictation), "esc". Phases: I(dle), L(istening), P(rocessing), M(essage).
    void pillFollowsOverlappingDictations_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("phases");
        // One letter for each step: listening during the hold, processing after the release, idle
        // once the result is in.
        QTest::newRow("one dictation") << QStringList { "hold", "up", "result1" } << "LPI";
        // After result1 the second dictation is still waiting, so the fifth letter stays P; only
        // result2 brings I.
        QTest::newRow("released while the previous one transcribes")
            << QStringList { "hold", "up", "hold", "up", "result1", "result2" } << "LPLPPI";
        QTest::newRow("the newer result first")
            << QStringList { "hold", "up", "hold", "up", "result2", "result1" } << "LPLPPI";
        // The first result arrives in the middle of the second hold and must not take the pill out
        // of listening, hence the two L in a row.
        QTest::newRow("the older result while the next one listens")
            << QStringList { "hold", "up", "hold", "result1", "up", "result2" } << "LPLLPI";
        // If Esc cancelled both, the fifth letter would be I. P shows that one dictation is still
        // waiting, and its result ends it.
        QTest::newRow("Esc cancels the newer; the older still transcribes")
            << QStringList { "hold", "up", "hold", "up", "esc", "result1" } << "LPLPPI";
        // No time passes after the error, so its message is still up when the last result arrives
        // and M is seen twice.
        QTest::newRow("an error of the older shows over the newer")
            << QStringList { "hold", "up", "hold", "up", "error1", "result2" } << "LPLPMM";
        QTest::newRow("the newer fails, the older still transcribes")
            << QStringList { "hold", "up", "hold", "up", "error2", "result1" } << "LPLPMM";
    }
    void pillFollowsOverlappingDictations()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, phases);
        Rig rig(/*realPill*/ true);
        // Reads the phase anew at each call, since it is used once after every step.
        auto letter = [&] {
            switch (rig.pill->phase()) {
            case OverlayPhase::Idle:
                return u'I';
            case OverlayPhase::Listening:
                return u'L';
            case OverlayPhase::Processing:
                return u'P';
            case OverlayPhase::Message:
                return u'M';
            }
            // Reached only for a value outside the four phases. The odd letter then shows up in
            // the failed comparison.
            return u'?';
        };
        QString seen;
        for (const QString &step : steps) {
            if (step == u"hold") {
                rig.press();
                rig.advance(500);
            } else if (step == u"up") {
                rig.release();
                rig.settle();
            } else if (step == u"esc") {
                rig.app->cancelTranscription();
                rig.settle();
            } else if (step.startsWith(u"result")) {
                // The digits after the six letters of "result" give the dictation's number. It
                // counts from 1, hence the n - 1 for the list.
                const auto n = step.mid(6).toInt();
                rig.sessions[n - 1]->settle(transcript(QStringLiteral("text %1").arg(n)));
                rig.settle();
            } else if (step.startsWith(u"error")) {
                const auto n = step.mid(5).toInt();
                rig.sessions[n - 1]->settle(StreamError::timedOut());
                rig.settle();
            }
            // Each branch has settled by now, so the letter shows the phase after the queued work,
            // not a passing one.
            seen.append(letter());
        }
        QCOMPARE(seen, phases);
    }

    // Control characters of a final never reach the focused window, the paste-again text or
    // the history; tab and newline stay.
    void controlCharactersAreRemovedBeforeThePaste()
    {
        Rig rig;
        QSignalSpy added(&rig.events, &AppEvents::sayvoRecordingAdded);
        rig.hold(500);
        rig.settle();
        FinalTranscript t = transcript(
            QStringLiteral("rm\u001B[2J -rf\u0007 x\r\n\ty\u009B1m\u007F"), QStringLiteral("r1"));
        rig.last()->settle(t);
        rig.settle();
        // Just the control characters go, not the sequences they begin: the "[2J" after the escape
        // stays as plain text. The carriage return goes too, while the newline and tab next to it
        // remain.
        const QString clean = QStringLiteral("rm[2J -rf x\n\ty1m");
        QCOMPARE(rig.keys.pastedContents, QStringList { clean });
        QCOMPARE(rig.app->lastTranscription(), std::optional(clean));
        QCOMPARE(rig.learner.watches.value(0).text, clean);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0][0].value<QVariant>().value<RemoteRecording>().transcript, clean);

        // A final of control characters only is an empty final: nothing is pasted.
        rig.hold(500);
        rig.settle();
        rig.last()->settle(transcript(QStringLiteral("\u001B\u0007")));
        rig.settle();
        QCOMPARE(rig.keys.pastedContents.size(), 1);
        // An empty final does not overwrite the text kept for pasting again.
        QCOMPARE(rig.app->lastTranscription(), std::optional(clean));
    }

    // No Ctrl or V key to type: the text waits on the clipboard, the pill says how to paste
    // it, and no correction watch starts.
    void pasteThatCouldNotBeTypedFallsBackToTheClipboard()
    {
        Rig rig;
        // Here the synth still says it can paste and the typing itself fails. With able set to
        // false, as in the other fallback test, it says so beforehand.
        rig.keys.typed = false;
        rig.clipboard.content = QStringLiteral("mine");
        rig.hold(500);
        rig.settle();
        rig.last()->settle(transcript(QStringLiteral("dictated")));
        rig.settle();
        // Long enough for a clipboard restore to have run. After a failed paste it must not, or
        // "mine" would replace the text the message offers.
        rig.advance(2000);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        QCOMPARE(rig.overlay.messages.size(), 1);
        QCOMPARE(rig.overlay.messages[0].text, QStringLiteral("Copied. Press Ctrl+V to paste"));
        QCOMPARE(rig.overlay.messages[0].symbol, QStringLiteral("doc.on.clipboard"));
        QCOMPARE(rig.overlay.messages[0].kind, MessageKind::Info);
        // Nothing was typed into the other window, so there is no pasted text whose corrections
        // could be watched.
        QVERIFY(rig.learner.watches.isEmpty());
    }
};

// Unlike the guiless variant this creates a GUI application when the GUI modules are linked in.
QTEST_MAIN(TestDictationController)
#include "tst_dictationcontroller.moc"
