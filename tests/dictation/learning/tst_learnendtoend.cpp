/*
 * Runs one correction through the whole chain: a separate field application gets a pasted
 * sentence, xdotool changes "teh" to "the" in it, and the learner is expected to send that pair to
 * a fake service and report the new word. The clipboard, key presses and accessibility reads work
 * in real time, so those steps are polled with time-outs. The field watch runs on manual ticks, so
 * its delays are advanced by hand. The order matters: the field is focused and filled first, the
 * paste is finished before the watch starts, and the word is edited after that.
 */
#include <QtTest>

#include "FieldApp.h"

#include "ManualWatchTicks.h"
#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "dictation/TextInserter.h"
#include "dictation/learning/CorrectionLearner.h"
#include "dictation/learning/FieldWatch.h"
#include "dictation/learning/FieldWatchQueue.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/ProcProcessTree.h"
#include "platform/linux/X11Clipboard.h"
#include "platform/linux/X11FrontApp.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySynth.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "support/FakeService.h"
#include "support/StoreEnv.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

// A dictation's text pasted into another application through the real paste path, one word of
// it corrected there with real key presses, and the correction read back through the desktop's
// accessibility bus until it reaches the service. Only the watch's clock is in the test's hand.
class TestLearnEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One process serves the whole run: it is launched before the first test and stopped after the
    // last.
    FieldApp m_app;

    // A failed QVERIFY returns from this helper and marks the test as failed, but the calling slot
    // carries on with its next line.
    void command(const QString &line) { QVERIFY(m_app.command(line)); }

    // Sends the named keys to the focused window, 20 ms apart. The call blocks until xdotool
    // exits, and a missing program or a crash gives a negative result, so both count as failure.
    static bool keys(const QStringList &names)
    {
        QStringList args { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20") };
        args += names;
        return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An unset and an empty variable both skip the run, before the application is started.
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_A11Y_BUS"))
            QSKIP("no accessibility bus: run under scripts/with-test-env with at-spi2-core installed");
        QVERIFY(m_app.launch());
    }

    void cleanupTestCase() { m_app.stop(); }

    void correctionTypedInAnotherApplicationIsLearned()
    {
        StoreEnv::Options options;
        options.realTime = true;
        StoreEnv env(std::move(options));
        SystemClock &clock = env.systemClock;
        QtTimers &timers = env.realTimers;
        Defaults &defaults = env.defaults;
        FakeService &service = env.service;
        defaults.setValue(QString::fromLatin1(DefaultsKey::learnFromCorrections), true);
        service.route("POST", QStringLiteral("/v1/vocabulary/learn"),
            FakeService::Reply::json(200,
                "{\"term\":\"the\",\"added\":true,\"settings\":{\"custom_instructions\":\"\","
                "\"vocabulary\":[],\"output_script\":\"native\",\"cleanup_level\":\"light\","
                "\"styles\":{\"personal\":\"casual\",\"work\":\"formal\",\"email\":\"balanced\","
                "\"code\":\"casual\",\"other\":\"formal\"}}}"));

        AtSpiAccessibility accessibility;
        // The QTRY macros keep the event loop running while they poll, which a plain blocking wait
        // would not do.
        QTRY_VERIFY_WITH_TIMEOUT(accessibility.isAvailable(), 5000);
        X11FrontApp front;
        X11KeyMonitor monitor(clock);
        QVERIFY(monitor.isAvailable());
        X11KeySynth synth(monitor);
        X11Clipboard clipboard;
        TextInserter inserter(clipboard, synth, timers);
        ManualWatchTicks ticks;
        FieldWatchQueue queue(ticks);
        ProcProcessTree processes;
        CorrectionLearner learner(accessibility, front, processes, defaults, env.api, env.settings, queue,
            QCoreApplication::applicationPid());
        QStringList learned;
        learner.setOnLearned([&](const QString &term) { learned.append(term); });

        const qint64 pid = m_app.processId();
        // The null check comes first because there may be no front application yet while this
        // polls.
        QTRY_VERIFY_WITH_TIMEOUT(front.current() && front.current()->pid == pid, 5000);
        learner.prepare(front.current());
        command(QStringLiteral("focus plain"));
        // "Notes: " is 7 characters long, so cursor position 7 is its end and the paste lands
        // behind the existing text.
        command(QStringLiteral("text plain Notes: "));
        command(QStringLiteral("cursor plain 7"));
        QTRY_VERIFY_WITH_TIMEOUT(accessibility.focusedElement(pid).has_value(), 5000);
        const AccessibleElement field = *accessibility.focusedElement(pid);

        const QString pasted = QStringLiteral("I saw teh cat");
        QVERIFY(inserter.pasteText(pasted));
        // The application fetches the text from us while we keep serving the clipboard; a
        // blocking read of its field from this thread now would hold both sides up.
        QTRY_VERIFY_WITH_TIMEOUT(!inserter.restorePending(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(
            accessibility.value(field), std::optional(QStringLiteral("Notes: I saw teh cat")), 5000);
        // The raw text differs from the pasted one in its small "i", so the request can be checked
        // for carrying both.
        learner.watchPaste(pasted, QStringLiteral("i saw teh cat"), QStringLiteral("Field app"));
        // The text was in before the watch's first reading, and no further copy comes: the
        // last attempt takes the one there.
        ticks.advance(queue, FieldWatch::maxRetries * FieldWatch::retryDelayMs);
        const std::shared_ptr<FieldWatch> watch = learner.currentWatch();
        QVERIFY(watch);
        QVERIFY(watch->progress().following);
        QCOMPARE(watch->progress().span, (TextRange { 7, 13 }));

        // The caret after "teh", then "eh" typed over by "he".
        QVERIFY(keys({ QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Left"),
            QStringLiteral("Left"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
            QStringLiteral("h"), QStringLiteral("e") }));
        QTRY_COMPARE_WITH_TIMEOUT(
            accessibility.value(field), std::optional(QStringLiteral("Notes: I saw the cat")), 5000);

        // After half a second of watch time the correction is held as pending. Three more seconds
        // of it pass before the request is awaited.
        ticks.advance(queue, 500);
        QCOMPARE(watch->progress().pending,
            (QList<Correction> {
                { QStringLiteral("teh"), QStringLiteral("the"), pasted, QStringLiteral("I saw the cat") } }));
        ticks.advance(queue, 3000);
        // The wait runs in real time and must succeed before constFirst(), which needs a list that
        // is not empty.
        QVERIFY(service.waitForRequests(1, 5000));
        const QJsonObject body = service.requests().constFirst().json();
        QCOMPARE(body.value("heard").toString(), QStringLiteral("teh"));
        QCOMPARE(body.value("corrected").toString(), QStringLiteral("the"));
        QCOMPARE(body.value("pasted").toString(), pasted);
        QCOMPARE(body.value("edited").toString(), QStringLiteral("I saw the cat"));
        QCOMPARE(body.value("raw").toString(), QStringLiteral("i saw teh cat"));
        QCOMPARE(body.value("app").toString(), QStringLiteral("Field app"));
        // The callback may come after the request has been seen, so the list is polled instead of
        // compared once.
        QTRY_COMPARE_WITH_TIMEOUT(learned, QStringList { QStringLiteral("the") }, 5000);

        // Stopped and flushed while the learner, the queue and the ticks are all still alive.
        learner.stopWatch();
        queue.flush();
    }
};

// The .moc file has to be included below because the Q_OBJECT class is declared in a .cpp file;
// without it the meta-object code would be missing.
QTEST_MAIN(TestLearnEndToEnd)
#include "tst_learnendtoend.moc"
