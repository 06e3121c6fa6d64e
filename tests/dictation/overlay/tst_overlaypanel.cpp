/*
 * Drives a real OverlayPanel through its phases on manual time and reads the result from the panel
 * and from the recorded view. The listening and transcribing flags, messages and learned words
 * decide the phase; the phase decides the pill's width, the close button, the moving parts and
 * when levels are stored. Each test builds its own rig, so no state passes between tests. Time
 * stands still until a test advances the rig's timers, which is why time-outs can be checked to
 * the millisecond.
 */
#include <QtTest>

#include "OverlayRig.h"
#include "base/SymbolIcons.h"
#include "dictation/overlay/OverlayStyle.h"

using Phase = OverlayPhase;

class TestOverlayPanel : public QObject
{
    Q_OBJECT
private:
    // One step of a script: "listen+", "listen-", "trans+", "trans-", "handsfree",
    // "error", "info", "learned:<word>", "wait:<ms>".
    static void run(OverlayRig &rig, const QStringList &script)
    {
        // The panel must have been created with make() before a script runs.
        OverlayPanel &p = *rig.panel;
        // Steps run in order with no time between them; a "wait:" step is what moves the clock.
        // The prefixes "learned:" and "wait:" are 8 and 5 characters long, which is where mid()
        // starts reading.
        for (const QString &step : script) {
            if (step == u"listen+")
                p.setListening(true);
            else if (step == u"listen-")
                p.setListening(false);
            else if (step == u"trans+")
                p.setTranscribing(true);
            else if (step == u"trans-")
                p.setTranscribing(false);
            else if (step == u"handsfree")
                p.showHandsFree();
            else if (step == u"error")
                p.showMessage(
                    QStringLiteral("You're offline"), QStringLiteral("wifi.slash"), MessageKind::Error);
            else if (step == u"info")
                p.showMessage(QStringLiteral("Copied. Press Ctrl+V to paste"),
                    QStringLiteral("doc.on.clipboard"), MessageKind::Info);
            else if (step.startsWith(u"learned:"))
                p.showLearned(step.mid(8));
            else if (step.startsWith(u"wait:"))
                rig.timers.advance(step.mid(5).toLongLong());
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private Q_SLOTS:
    void phasesAndQueues_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("phase");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QString>("message"); // the text shown, when the phase is Message
        QTest::addColumn<double>("width"); // the pill's target width
        QTest::addColumn<int>("closeShows"); // how often the close button was shown

        const QString offline = QStringLiteral("You're offline");
        // The word is shown in curly quotes, which belong to the expected text.
        const QString learnedA = QStringLiteral("\u201CKubernetes\u201D added to Vocabulary");
        const QString learnedB = QStringLiteral("\u201CQuorvane\u201D added to Vocabulary");
        // Rows that end in a message give 0.0 as the width. It is not compared, because the test
        // works out the width from the measured text.
        const int idle = int(Phase::Idle), listening = int(Phase::Listening),
                  processing = int(Phase::Processing), message = int(Phase::Message);

        QTest::newRow("rest at start") << QStringList {} << idle << QStringList {} << QString() << 36.0 << 0;
        QTest::newRow("listening") << QStringList { "listen+" } << listening << QStringList {} << QString()
                                   << 188.0 << 0;
        // Transcribing is set before listening is cleared, so the pill passes from one to the
        // other without a rest between them.
        QTest::newRow("processing after listening") << QStringList { "listen+", "trans+", "listen-" }
                                                    << processing << QStringList {} << QString() << 80.0 << 0;
        QTest::newRow("rest after processing") << QStringList { "listen+", "trans+", "listen-", "trans-" }
                                               << idle << QStringList {} << QString() << 36.0 << 0;
        // When listening ends, the transcribing flag set earlier is still on, so the pill falls
        // back to processing and not to rest.
        QTest::newRow("released while an earlier one transcribes")
            << QStringList { "trans+", "listen+", "listen-" } << processing << QStringList {} << QString()
            << 80.0 << 0;
        QTest::newRow("processing ends while listening again")
            << QStringList { "trans+", "listen+", "trans-" } << listening << QStringList {} << QString()
            << 188.0 << 0;
        // A message clears both flags itself; nobody has to end listening first.
        QTest::newRow("error during listening ends it at once")
            << QStringList { "listen+", "error" } << message << QStringList {} << offline << 0.0 << 0;
        // The late "listen-" finds the flag already cleared. It must neither end the message early
        // nor restart its time.
        QTest::newRow("clearing listening after an error changes nothing")
            << QStringList { "listen+", "error", "listen-", "wait:3199" } << message << QStringList {}
            << offline << 0.0 << 0;
        // Together with the row before, this pins the end exactly: still shown at 3199 ms, gone at
        // 3200.
        QTest::newRow("error lasts 3.2 s") << QStringList { "listen+", "error", "listen-", "wait:3200" }
                                           << idle << QStringList {} << QString() << 36.0 << 0;
        QTest::newRow("info lasts 3.6 s") << QStringList { "info", "wait:3599" } << message << QStringList {}
                                          << QStringLiteral("Copied. Press Ctrl+V to paste") << 0.0 << 0;
        QTest::newRow("info ends after 3.6 s")
            << QStringList { "info", "wait:3600" } << idle << QStringList {} << QString() << 36.0 << 0;
        QTest::newRow("a word at rest shows at once") << QStringList { "learned:Kubernetes", "wait:4199" }
                                                      << message << QStringList {} << learnedA << 0.0 << 0;
        QTest::newRow("a learned word lasts 4.2 s") << QStringList { "learned:Kubernetes", "wait:4200" }
                                                    << idle << QStringList {} << QString() << 36.0 << 0;
        // The error would have ended at 3200 ms. The info replaces it at 3000 with its own 3600,
        // so it is still there at 6500.
        QTest::newRow("a new message restarts the time with its own length")
            << QStringList { "error", "wait:3000", "info", "wait:3500" } << message << QStringList {}
            << QStringLiteral("Copied. Press Ctrl+V to paste") << 0.0 << 0;
        // The long wait runs past the moment the error would have timed out. A time-out left
        // running would disturb the listening phase.
        QTest::newRow("listening ends a message")
            << QStringList { "error", "wait:1000", "listen+", "wait:5000" } << listening << QStringList {}
            << QString() << 188.0 << 0;
        QTest::newRow("a word while listening waits")
            << QStringList { "listen+", "learned:Kubernetes" } << listening << QStringList { "Kubernetes" }
            << QString() << 188.0 << 0;
        // The pause counts from the moment of rest, not from when the word came in.
        QTest::newRow("a waiting word still waits 0.449 s after rest")
            << QStringList { "listen+", "learned:Kubernetes", "trans+", "listen-", "trans-", "wait:449" }
            << idle << QStringList { "Kubernetes" } << QString() << 36.0 << 0;
        QTest::newRow("a waiting word shows 0.45 s after rest")
            << QStringList { "listen+", "learned:Kubernetes", "trans+", "listen-", "trans-", "wait:450" }
            << message << QStringList {} << learnedA << 0.0 << 0;
        // The message ends at 3200 ms, and the word follows after the pause of 450, at 3650. In
        // between the pill is at rest with the word still queued.
        QTest::newRow("a word behind a message waits for its end")
            << QStringList { "error", "learned:Kubernetes", "wait:3200" } << idle
            << QStringList { "Kubernetes" } << QString() << 36.0 << 0;
        QTest::newRow("a word behind a message follows it")
            << QStringList { "error", "learned:Kubernetes", "wait:3650" } << message << QStringList {}
            << learnedA << 0.0 << 0;
        QTest::newRow("two waiting words: the first")
            << QStringList { "listen+", "learned:Kubernetes", "learned:Quorvane", "listen-", "wait:450" }
            << message << QStringList { "Quorvane" } << learnedA << 0.0 << 0;
        // The first word shows at 450 ms and ends at 4650, and the second is due at 5100. This row
        // stops one millisecond before that.
        QTest::newRow("two waiting words: the second after 4.2 s and 0.45 s")
            << QStringList { "listen+", "learned:Kubernetes", "learned:Quorvane", "listen-", "wait:450",
                   "wait:4200", "wait:449" }
            << idle << QStringList { "Quorvane" } << QString() << 36.0 << 0;
        QTest::newRow("two waiting words: the second shown")
            << QStringList { "listen+", "learned:Kubernetes", "learned:Quorvane", "listen-", "wait:450",
                   "wait:4200", "wait:450" }
            << message << QStringList {} << learnedB << 0.0 << 0;
        // There is no wait step here: a word arriving at rest brings up the first of the queue at
        // once and takes its own place behind it.
        QTest::newRow("a word at rest while others wait does not jump the queue")
            << QStringList { "listen+", "learned:Kubernetes", "listen-", "learned:Quorvane" } << message
            << QStringList { "Quorvane" } << learnedA << 0.0 << 0;
        // Hands-free keeps the listening phase but widens the pill from 188 to 218 and shows the
        // close button.
        QTest::newRow("hands-free while listening") << QStringList { "listen+", "handsfree" } << listening
                                                    << QStringList {} << QString() << 218.0 << 1;
        QTest::newRow("hands-free during a message leaves the message") << QStringList { "listen+", "error",
            "handsfree" } << message << QStringList {} << offline << 0.0 << 0;
        // The close button belongs to listening, so in this row and the next the request must
        // leave both the width and the button alone.
        QTest::newRow("hands-free at rest does nothing")
            << QStringList { "handsfree" } << idle << QStringList {} << QString() << 36.0 << 0;
        QTest::newRow("hands-free while processing does nothing")
            << QStringList { "trans+", "handsfree" } << processing << QStringList {} << QString() << 80.0
            << 0;
    }

    void phasesAndQueues()
    {
        QFETCH(QStringList, script);
        QFETCH(int, phase);
        QFETCH(QStringList, queued);
        QFETCH(QString, message);
        QFETCH(double, width);
        QFETCH(int, closeShows);

        OverlayRig rig;
        rig.make();
        run(rig, script);
        QCOMPARE(int(rig.panel->phase()), phase);
        QCOMPARE(rig.panel->queuedLearned(), queued);
        // A message takes the place of both activities, so the two flags must be off however the
        // script set them.
        if (phase == int(Phase::Message)) {
            QCOMPARE(rig.messageText(), message);
            QVERIFY(!rig.panel->isListening());
            QVERIFY(!rig.panel->isTranscribing());
            // The pill is the text's width plus 22 and 34 around it. The target size is compared,
            // since the spring towards it may still be moving.
            const double expected = 22 + rig.panel->message()->width() + 34;
            QCOMPARE(rig.panel->animator().targetSize(), QSizeF(expected, 36));
        } else {
            // The target again, not the present width: many scripts let no time pass.
            QCOMPARE(rig.panel->animator().targetSize().width(), width);
        }
        QCOMPARE(rig.view.closeShows, closeShows);
    }

    // Covers the three ways out of hands-free listening. Setting the transcribing flag is enough
    // to take the button away, even with listening still set.
    void theCloseButtonGoesWithTheListeningPill_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("processing") << "trans+";
        QTest::newRow("rest") << "listen-";
        QTest::newRow("message") << "error";
    }

    void theCloseButtonGoesWithTheListeningPill()
    {
        QFETCH(QString, next);
        OverlayRig rig;
        rig.make();
        run(rig, { "listen+", "handsfree" });
        QVERIFY(rig.view.closeShown);
        run(rig, { next });
        QVERIFY(!rig.view.closeShown);
        // Exactly one hide: leaving the phase must not send the request twice.
        QCOMPARE(rig.view.closeHides, 1);
    }

    void aClickOnTheCloseButtonCancelsOnce()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        int cancels = 0;
        panel.setOnCancel([&] { ++cancels; });
        run(rig, { "listen+", "handsfree" });
        QVERIFY(rig.view.onClose);
        // Calls the callback that the panel gave to the view, as a click on the button would.
        rig.view.onClose();
        QCOMPARE(cancels, 1);
    }

    void settingAFlagAgainRestartsNothing()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        QSignalSpy phases(&panel, &OverlayPanel::phaseChanged);
        panel.setListening(true);
        rig.timers.advance(1000);
        // Bars have scrolled by now, so a wave that was wrongly reset would show as a lower count.
        const int recycled = panel.wave().recycledCount();
        QVERIFY(recycled > 0);
        panel.setListening(true);
        QCOMPARE(panel.wave().recycledCount(), recycled);
        QCOMPARE(phases.size(), 1);
        // Transcribing was already off, so clearing it must not send the listening pill to rest.
        panel.setTranscribing(false);
        QCOMPARE(panel.phase(), Phase::Listening);
    }

    void calibrationIsStoredOnlyWhenListeningEnds()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        const QString floorKey = QString::fromLatin1(DefaultsKey::waveNoiseFloor);
        const QString speechKey = QString::fromLatin1(DefaultsKey::waveSpeechLevel);

        // Two seconds of levels that alternate between -70 and -20. The quiet ones pull the noise
        // floor below its default of -60 and the loud ones raise the speech level, so both differ
        // from the defaults afterwards.
        auto speak = [&] {
            for (int i = 0; i < 20; ++i) {
                rig.timers.advance(100);
                panel.updateLevel(i % 2 ? -20 : -70);
            }
        };

        panel.setListening(true);
        speak();
        QVERIFY(!rig.defaults.contains(floorKey));
        // A message ends listening without storing anything.
        panel.showMessage(QStringLiteral("Something went wrong"),
            QStringLiteral("exclamationmark.circle.fill"), MessageKind::Error);
        // Listening has already been ended by the message, so this call must not store the levels
        // after all.
        panel.setListening(false);
        QVERIFY(!rig.defaults.contains(floorKey));
        QVERIFY(!rig.defaults.contains(speechKey));

        panel.setListening(true);
        speak();
        const double floor = panel.levels().noiseFloor();
        const double speech = panel.levels().speechLevel();
        QVERIFY(floor != LevelMapper::defaultNoiseFloor);
        QVERIFY(speech != LevelMapper::defaultSpeechLevel);
        // Moving on to processing stores nothing yet; the values are written when the listening
        // flag is cleared.
        panel.setTranscribing(true);
        QVERIFY(!rig.defaults.contains(floorKey));
        panel.setListening(false);
        QCOMPARE(rig.defaults.doubleValue(floorKey, 0), floor);
        QCOMPARE(rig.defaults.doubleValue(speechKey, 0), speech);

        // The next run starts from it.
        OverlayRig next;
        // The second rig has its own settings file, so the stored values are copied over before
        // set-up reads them.
        next.defaults.setValue(floorKey, floor);
        next.defaults.setValue(speechKey, speech);
        next.make();
        QCOMPARE(next.panel->levels().noiseFloor(), floor);
        QCOMPARE(next.panel->levels().speechLevel(), speech);
    }

    // An invalid QVariant stands for a key that is not written at all.
    void storedCalibrationIsReadLeniently_data()
    {
        QTest::addColumn<QVariant>("floor");
        QTest::addColumn<QVariant>("speech");
        QTest::addColumn<double>("expectedFloor");
        QTest::addColumn<double>("expectedSpeech");
        QTest::newRow("missing") << QVariant() << QVariant() << -60.0 << -34.0;
        QTest::newRow("numbers") << QVariant(-52.5) << QVariant(-30.0) << -52.5 << -30.0;
        // Numbers written as text must be read too, since an INI file holds its values as text.
        QTest::newRow("numbers as text") << QVariant("-48") << QVariant("-28.5") << -48.0 << -28.5;
        QTest::newRow("not numbers") << QVariant("quiet") << QVariant("loud") << -60.0 << -34.0;
        // Qt reads "nan" and "inf" as valid doubles, so converting them succeeds and a check for
        // finite values is needed to fall back to the defaults.
        QTest::newRow("not finite") << QVariant("nan") << QVariant("inf") << -60.0 << -34.0;
        // A stored floor is held to the same lowest value, -75, as one that is measured.
        QTest::newRow("floor below its lowest") << QVariant(-90.0) << QVariant(-34.0) << -75.0 << -34.0;
    }

    void storedCalibrationIsReadLeniently()
    {
        QFETCH(QVariant, floor);
        QFETCH(QVariant, speech);
        QFETCH(double, expectedFloor);
        QFETCH(double, expectedSpeech);
        OverlayRig rig;
        if (floor.isValid())
            rig.defaults.setValue(QString::fromLatin1(DefaultsKey::waveNoiseFloor), floor);
        if (speech.isValid())
            rig.defaults.setValue(QString::fromLatin1(DefaultsKey::waveSpeechLevel), speech);
        rig.make();
        QCOMPARE(rig.panel->levels().noiseFloor(), expectedFloor);
        QCOMPARE(rig.panel->levels().speechLevel(), expectedSpeech);
    }

    // A level exactly at the limit still belongs to the warm-up, and one 10 ms later counts. The
    // first level is as loud as the second, so time alone makes the difference.
    void theWarmUpIsShorterWithoutCues_data()
    {
        QTest::addColumn<bool>("cuesOff");
        QTest::addColumn<int>("quietMs"); // last level time that still falls in the warm-up
        QTest::newRow("with a start cue") << false << 400;
        QTest::newRow("cues off") << true << 100;
    }

    void theWarmUpIsShorterWithoutCues()
    {
        QFETCH(bool, cuesOff);
        QFETCH(int, quietMs);
        OverlayRig rig;
        rig.cuesOff = cuesOff;
        OverlayPanel &panel = rig.make();
        panel.setListening(true);
        rig.timers.advance(quietMs);
        panel.updateLevel(-20);
        QCOMPARE(panel.levels().target(), 0.0);
        QCOMPARE(panel.levels().noiseFloor(), -60.0);
        rig.timers.advance(10);
        panel.updateLevel(-20);
        QVERIFY(panel.levels().target() > 0.5);
    }

    void theSoundStyleSettingDecidesTheWarmUpByDefault()
    {
        OverlayRig rig;
        rig.defaults.setValue(QString::fromLatin1(DefaultsKey::soundStyle), QStringLiteral("off"));
        // Built without the rig's make(), because that always passes a callback for the cues. With
        // the callback left out, the panel has to look at the sound style setting.
        OverlayPanel panel({ rig.clock, rig.timers, rig.defaults, rig.screens,
            [&] { return std::make_unique<FakeOverlayView>(rig.view); } });
        panel.setUp();
        panel.setListening(true);
        // 150 ms lies between the two warm-ups of 100 and 400 ms, so a target above 0 shows that
        // the shorter one was used.
        rig.timers.advance(150);
        panel.updateLevel(-20);
        QVERIFY(panel.levels().target() > 0);
    }

    // The origin is 230 left of the screen's centre and 82 above the bottom of its usable area.
    // For the first screen that is 960 - 230 = 730 and 1050 - 82 = 968.
    void thePillGoesToTheScreenWithTheMouse_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QPoint>("origin");
        // Screen 0: 1920 x 1080 with a 30 px bottom panel; screen 1 to its right, 2560 x 1440,
        // its usable area 40 px shorter at the top.
        QTest::newRow("first screen") << QPoint(100, 900) << 0 << QPoint(960 - 230, 1050 - 2 - 80);
        QTest::newRow("second screen") << QPoint(2500, 700) << 0 << QPoint(1920 + 1280 - 230, 1440 - 2 - 80);
        // The mouse is outside both screens, and the primary is the second one, so the fallback
        // cannot be mistaken for simply taking the first in the list.
        QTest::newRow("no screen holds the mouse: the primary")
            << QPoint(-500, -500) << 1 << QPoint(1920 + 1280 - 230, 1440 - 2 - 80);
    }

    void thePillGoesToTheScreenWithTheMouse()
    {
        QFETCH(QPoint, cursor);
        QFETCH(int, primary);
        QFETCH(QPoint, origin);
        OverlayRig rig;
        rig.screens.list = { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050) },
            { QRect(1920, 0, 2560, 1440), QRect(1920, 40, 2560, 1400) } };
        rig.screens.primaryIndex = primary;
        rig.make();
        // The mouse moves after set-up has placed the pill, so the origin checked below comes from
        // the start of listening.
        rig.screens.cursor = cursor;
        rig.panel->setListening(true);
        QCOMPARE(rig.view.origin, origin);
    }

    void thePillFollowsTheMouseAtListeningAndMessagesOnly()
    {
        OverlayRig rig;
        rig.screens.list = { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050) },
            { QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1080) } };
        OverlayPanel &panel = rig.make();
        QCOMPARE(rig.view.moves.size(), 1); // at set-up
        rig.screens.cursor = QPoint(2000, 10);
        // Processing begins and ends with the mouse on the other screen, yet the pill stays: it
        // should not jump away in the middle of a dictation.
        panel.setTranscribing(true);
        panel.setTranscribing(false);
        QCOMPARE(rig.view.moves.size(), 1);
        panel.showMessage(
            QStringLiteral("Sayvo is busy, try again"), QStringLiteral("hourglass"), MessageKind::Error);
        // The second move puts the pill at 1920 + 960 - 230 = 2650 and 1080 - 82 = 998 on the
        // other screen.
        QCOMPARE(rig.view.moves.size(), 2);
        QCOMPARE(rig.view.origin, QPoint(1920 + 960 - 230, 1080 - 2 - 80));
        panel.setListening(true); // same screen: not moved again
        QCOMPARE(rig.view.moves.size(), 2);
    }

    void withNoScreenThePillStaysWhereItIs()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        const QPoint before = rig.view.origin;
        // All screens vanish after set-up. There is no position to work out, so the last one is
        // kept.
        rig.screens.list.clear();
        panel.setListening(true);
        QCOMPARE(rig.view.origin, before);
    }

    // Before set-up the flags and the queue work, but nothing is shown, moved or scheduled.
    void beforeSetUpOnlyThePhasesChange()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make(false);
        panel.setListening(true);
        QCOMPARE(panel.phase(), Phase::Listening);
        QVERIFY(!panel.frameClockRunning());
        panel.showHandsFree();
        panel.setListening(false);
        panel.showLearned(QStringLiteral("Kubernetes"));
        QCOMPARE(panel.phase(), Phase::Idle);
        QCOMPARE(panel.queuedLearned(), QStringList { QStringLiteral("Kubernetes") });
        // Far longer than the pause of 0.45 s: without set-up the waiting word stays in the queue.
        rig.timers.advance(5000);
        QCOMPARE(panel.phase(), Phase::Idle);
        QCOMPARE(rig.view.shows, 0);
        // No timer may have been started, not even one for the waiting word.
        QCOMPARE(rig.timers.activeCount(), 0);

        panel.setUp();
        // A second set-up must do nothing; the windows are shown once.
        panel.setUp();
        QCOMPARE(rig.view.shows, 1);
        QVERIFY(rig.view.renders > 0);
    }

    void theFrameClockRunsWhileSomethingMoves()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.setListening(true);
        QVERIFY(panel.frameClockRunning());
        rig.timers.advance(OverlayPanel::frameIntervalMs);
        // The first tick after the clock starts moves by a sixtieth of a second.
        QCOMPARE(panel.wave().scrollOffset(), 82.0 / 60);
        rig.timers.advance(1000);
        // At 82 px per second about 15 bars pass in a second. The limit of 14 leaves room for
        // frames that do not divide the second evenly.
        QVERIFY(panel.wave().recycledCount() >= 14);

        panel.setTranscribing(true);
        panel.setListening(false);
        const auto before = rig.view.lastFrame.thinking;
        rig.timers.advance(100);
        // The thinking bars pulse with time, so after 100 ms the first one must have another
        // height.
        QVERIFY(rig.view.lastFrame.thinking[0].height != before[0].height);

        panel.showMessage(QStringLiteral("That took too long, try again"),
            QStringLiteral("clock.badge.exclamationmark"), MessageKind::Error);
        // A message has neither a wave nor thinking bars, so the steady frame clock stops, while
        // the transitions into the message still have to finish.
        QVERIFY(!panel.frameClockRunning());
        // Once every transition has settled, nothing is repainted.
        rig.timers.advance(2000);
        const int renders = rig.view.renders;
        rig.timers.advance(500);
        QCOMPARE(rig.view.renders, renders);
        // The message has been up for 2.5 of its 3.2 seconds, so its time-out must still be
        // running, and nothing else.
        QCOMPARE(rig.timers.activeCount(), 1); // the message's own time-out
    }

    void aLongMessageIsCutAndThePillStopsAt356()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.showMessage(QString(QStringLiteral("A very long message that will never fit ")).repeated(4),
            QStringLiteral("exclamationmark.circle.fill"), MessageKind::Error);
        // The text may take 300 at most, so the pill ends at 22 + 300 + 34 = 356. The lower limit
        // of 340 means that the cut text still fills at least 284.
        QVERIFY(panel.message()->elided());
        QVERIFY(rig.messageText().endsWith(QChar(0x2026)));
        QVERIFY(panel.message()->width() <= 300);
        QVERIFY(panel.animator().targetSize().width() <= 356);
        QVERIFY(panel.animator().targetSize().width() >= 340);
    }

    void aLearnedWordIsHighlighted()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.showLearned(QStringLiteral("Kubernetes"));
        // One frame passes, so that the view has been given the message's symbol.
        rig.timers.advance(OverlayPanel::frameIntervalMs);
        const QList<MessageRun> runs = panel.message()->runs();
        // The quoted word stands at the start, so there are two runs: the word and the text after
        // it.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].text, QStringLiteral("\u201CKubernetes\u201D"));
        QVERIFY(runs[0].highlight);
        QCOMPARE(panel.message()->colour(runs[0]), QColor(Qt::white));
        QCOMPARE(panel.message()->colour(runs[1]), OverlayStyle::messageTextDimmed());
        QCOMPARE(rig.view.lastFrame.symbol, QStringLiteral("character.book.closed.fill"));
        QCOMPARE(panel.messageKind(), MessageKind::Learned);
        // The pill pops a little after the message begins.
        const double t = panel.now() - OverlayPanel::frameIntervalMs / 1000.0;
        QCOMPARE(panel.animator().at(t).scale, 1.0);
        double largest = 1;
        // Samples the scale every 10 ms to find its peak, which must lie above 1.05 and no higher
        // than 1.09.
        for (double dt = 0; dt < 0.7; dt += 0.01)
            largest = std::max(largest, panel.animator().at(t + dt).scale);
        QVERIFY(largest > 1.05 && largest <= 1.09);
    }

    void anErrorShakesAndAnInfoStaysStill_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("moves");
        QTest::newRow("error") << int(MessageKind::Error) << true;
        QTest::newRow("info") << int(MessageKind::Info) << false;
    }

    void anErrorShakesAndAnInfoStaysStill()
    {
        QFETCH(int, kind);
        QFETCH(bool, moves);
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.showMessage(
            QStringLiteral("No sound from the mic"), QStringLiteral("mic.slash"), MessageKind(kind));
        const double t = panel.now();
        double leftmost = 0;
        // Samples the sideways shift every 5 ms for 0.7 s. An error must swing more than 4 to the
        // left, while an info must not.
        for (double dt = 0; dt < 0.7; dt += 0.005)
            leftmost = std::min(leftmost, panel.animator().at(t + dt).shiftX);
        QCOMPARE(leftmost < -4, moves);
        // After 0.6 s the shift is exactly 0, so a shaken pill does not stay off centre.
        QCOMPARE(panel.animator().at(t + 0.6).shiftX, 0.0);
    }

    void theRecordDotStopsBreathingWhenAMessageReplacesListening()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.setListening(true);
        rig.timers.advance(1000);
        QVERIFY(panel.animator().at(panel.now()).dotOpacity > 0.4);
        panel.showMessage(QStringLiteral("You're out of words"),
            QStringLiteral("exclamationmark.circle.fill"), MessageKind::Error);
        rig.timers.advance(150);
        // Watches 1.5 s more, well inside the message's 3.2 s. The dot breathes slowly, with 0.9 s
        // from its brightest to its faintest, so one that had not stopped would show up in these
        // frames.
        for (int i = 0; i < 30; ++i) {
            rig.timers.advance(50);
            QCOMPARE(rig.view.lastFrame.geometry.dotOpacity, 0.0);
        }
    }

    void everySymbolOfThePillHasADrawing()
    {
        for (const QString &name : SymbolIcons::overlaySymbols()) {
            QVERIFY2(SymbolIcons::exists(name), qPrintable(name));
            // A size of 13 at a scale of 2 gives an image of 26 x 26 pixels.
            const QImage image = SymbolIcons::render(name, OverlayStyle::errorRed(), 13, 2);
            QCOMPARE(image.size(), QSize(26, 26));
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Faint pixels on the edges are left out, because their colour is less exact
                    // than that of well covered ones.
                    if (c.alpha() > 128) {
                        ++inked;
                        QCOMPARE(c.red(), 255); // drawn in the colour asked for
                    }
                }
            }
            // More than 20 pixels rules out an empty drawing, and fewer than 507 of the 676 rules
            // out a filled square.
            QVERIFY2(inked > 20 && inked < 26 * 26 * 3 / 4, qPrintable(name));
        }
        QVERIFY(!SymbolIcons::exists(QStringLiteral("no.such.symbol")));
        // A name that contains a path must not reach a file outside the symbols.
        QVERIFY(!SymbolIcons::exists(QStringLiteral("../icons/timer")));
        QVERIFY(SymbolIcons::render(QStringLiteral("no.such.symbol"), Qt::white, 13, 1).isNull());
    }

    void aMessageWithAnUnknownSymbolKeepsItsLayout()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.showMessage(QStringLiteral("You're offline"), QStringLiteral("wifi.slash"), MessageKind::Error);
        const QSizeF known = panel.animator().targetSize();
        panel.showMessage(
            QStringLiteral("You're offline"), QStringLiteral("no.such.symbol"), MessageKind::Error);
        // The text is the same both times, so equal sizes show that the symbol's room is kept even
        // when there is nothing to draw.
        QCOMPARE(panel.animator().targetSize(), known);
    }

    void hideWithdrawsTheWindows()
    {
        OverlayRig rig;
        OverlayPanel &panel = rig.make();
        panel.setListening(true);
        panel.hide();
        QVERIFY(rig.view.withdrawn);
        // Listening was still on, so the clock would have kept running for windows that are gone.
        QVERIFY(!panel.frameClockRunning());
    }
};

QTEST_MAIN(TestOverlayPanel)
#include "tst_overlaypanel.moc"
