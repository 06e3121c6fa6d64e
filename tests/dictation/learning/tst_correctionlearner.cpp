/*
 * Drives a CorrectionLearner through whole corrections: a paste lands in a fake field, the field's
 * text changes, and the learning call that results is checked at a fake service. Rig holds the
 * scripted desktop, the watch queue on manual time and the log capture, and wires them to one
 * learner. Two clocks matter: the watch moves only when a test calls advance, while network
 * replies and hand-overs need the main thread's event loop, which settle and the waiting checks
 * run. Tests therefore edit the field, advance, wait for requests, and only then look at bodies,
 * learned words, settings and log lines.
 */
#include <QtTest>

#include "ManualWatchTicks.h"
#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "dictation/learning/CorrectionLearner.h"
#include "dictation/learning/FieldWatch.h"
#include "dictation/learning/FieldWatchQueue.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "support/DictationFakes.h"
#include "support/FakeAccessibility.h"
#include "support/FakeProcessTree.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/StoreEnv.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

// Both types are used as columns of data-driven tests, which carry their values through Qt's
// metatype system. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(FakeService::Reply)
Q_DECLARE_METATYPE(FrontAppInfo)

namespace {

// Handed to the learner as the process id of the program itself. The other applications in these
// tests use different ids (4242, 5151, 31, 9), so an accidental match cannot hide a wrong result.
constexpr qint64 ownPid = 777;
constexpr qint64 editorPid = 4242; // FakeFrontApp's application
const QString learnPath = QStringLiteral("/v1/vocabulary/learn");
const QString learnKey = QString::fromLatin1(DefaultsKey::learnFromCorrections);

// The instructions are the one part that varies, so tests use them to tell which reply the
// settings came from. They are inserted unescaped: a quote or backslash in them would make the
// JSON invalid.
QByteArray settingsJson(const QString &instructions)
{
    return QStringLiteral(
        "{\"custom_instructions\":\"%1\",\"vocabulary\":[\"Sayvo\"],\"output_script\":\"native\","
        "\"cleanup_level\":\"light\",\"styles\":{\"personal\":\"casual\",\"work\":\"formal\","
        "\"email\":\"balanced\",\"code\":\"casual\",\"other\":\"formal\"}}")
        .arg(instructions)
        .toUtf8();
}

FakeService::Reply learnReply(
    const QString &term, bool added, const QString &instructions = QStringLiteral("after"))
{
    // A null term leaves the member out altogether, while an empty but non-null one gives
    // "term":"". The reply tests rely on that difference, so isNull must not become isEmpty.
    const QString termMember = term.isNull() ? QString() : QStringLiteral("\"term\":\"%1\",").arg(term);
    // The three values go in through one arg call, which replaces all markers in a single pass.
    // Chained calls would also replace any percent marker that came in with the settings text.
    return FakeService::Reply::json(200,
        QStringLiteral("{%1\"added\":%2,\"settings\":%3}")
            .arg(termMember, added ? QStringLiteral("true") : QStringLiteral("false"),
                QString::fromUtf8(settingsJson(instructions)))
            .toUtf8());
}

// The two display names are the same for every application built here, so only the desktop entry,
// the process name and the process id can make one case differ from another.
FrontAppInfo app(const QString &desktopId, const QString &processName, qint64 pid = editorPid)
{
    return FrontAppInfo { QStringLiteral("Some App"), pid, desktopId, QStringLiteral("SomeApp"),
        processName };
}

// A learner on a scripted desktop, its watch thread on manual time, talking to the fake
// service as a signed-in user with learning turned on.
struct Rig : StoreEnv
{
    FakeAccessibility desktop;
    FakeFrontApp front;
    FakeProcessTree processes;
    ManualWatchTicks ticks;
    // Keeps a reference to ticks and so must be declared after it.
    FieldWatchQueue queue { ticks };
    LogCapture log;
    // Declared after the fakes and the queue it is given, so it is destroyed before them. It is a
    // pointer so that a test can end the learner early or put a new one in its place.
    std::unique_ptr<CorrectionLearner> learner;
    QStringList learned;
    // Stands for the number of successful replies handled, since each one stores new settings.
    // callsEnded relies on this count.
    int settingsWrites = 0;
    int replies = 0;

    // Static because the result is needed for the base class constructor, before any member of Rig
    // exists.
    static Options options()
    {
        Options o;
        o.withAuth = false;
        return o;
    }

    // The setting is written before the learner is built, so the learner finds it at launch and
    // not through a change signal. With false the key is left unset, which also tests that
    // learning is off by default.
    explicit Rig(bool learning = true)
        : StoreEnv(options())
    {
        if (learning)
            defaults.setValue(learnKey, true);
        // Each reply a different copy of the settings, so every handled reply is seen.
        service.route("POST", learnPath, [this](const FakeService::Request &) {
            // With a null term and added false, the default reply teaches no word. Tests that
            // expect a learned word put their own route in place of this one.
            return learnReply(QString(), false, QStringLiteral("reply %1").arg(++replies));
        });
        learner = std::make_unique<CorrectionLearner>(
            desktop, front, processes, defaults, api, settings, queue, ownPid);
        learner->setOnLearned([this](const QString &term) { learned.append(term); });
        QObject::connect(&settings, &SettingsStore::settingsChanged, [this] { ++settingsWrites; });
    }

    ~Rig()
    {
        // A learning call still on its way must end before the network goes away.
        QDeadlineTimer deadline(5000);
        // Replies are handled on this thread, so the loop has to keep processing events while it
        // waits. The deadline keeps a call that never ends from blocking the test run for more
        // than five seconds.
        while (!callsEnded() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The learner goes first, so that corrections still handed over by the flushed queue find
        // it gone and start no new call. settle then delivers what the queue posted to this thread
        // while the fakes still exist.
        learner.reset();
        queue.flush();
        settle();
    }

    // Every learning call the service received has been answered and handled.
    bool callsEnded() const
    {
        // A handled call leaves exactly one trace: a settings change on success or an error line
        // on failure. Clearing the log in a test also clears the failures counted here.
        int failures = 0;
        for (const LogCapture::Line &line : log.lines(QStringLiteral("api")))
            failures += line.message.contains(QStringLiteral("Learning from a correction failed")) ? 1 : 0;
        // At least, not exactly: a call that fails before it reaches the service, as when signed
        // out, adds a failure without a request. One failure and no requests gives 1 >= 0, so the
        // wait ends.
        return settingsWrites + failures >= service.requests("POST", learnPath).size();
    }

    AccessibleElement focusedField(const QString &value, qint64 pid = editorPid)
    {
        // The selection is empty and sits at the end of the text: for a value of 5 characters it
        // is {5, 0}.
        const AccessibleElement field = desktop.addField(pid, value, TextRange { value.size(), 0 });
        desktop.setSystemFocus(field);
        return field;
    }

    // Passing 0 moves no time but lets the queue do the work that is due now, such as a watch's
    // first or last reading.
    void advance(qint64 ms) { ticks.advance(queue, ms); }

    // A paste as applications take it: the watch's first reading finds the field still holding
    // only before, the next one (an attempt later) before and the pasted text, the caret after.
    AccessibleElement pasteInto(
        const QString &before, const QString &pasted, const QString &rawText, const QString &appName)
    {
        // The field must have the focus before watchPaste. The text changes only after advance(0),
        // so the first reading misses the paste and the watch has to try again after retryDelayMs.
        const AccessibleElement field = focusedField(before);
        learner->watchPaste(pasted, rawText, appName);
        advance(0);
        const QString after = before + pasted;
        desktop.setValue(field, after);
        desktop.setSelection(field, TextRange { after.size(), 0 });
        advance(FieldWatch::retryDelayMs);
        return field;
    }

    // Lets the hand-over to the main thread and the learning calls' replies arrive.
    static void settle()
    {
        // Handling one event can post the next, for example a hand-over that starts a network
        // call, so a single pass may not be enough. Each pass returns early when nothing is
        // pending, so this is no fixed delay.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // In the order in which the service received them, which the batch tests depend on.
    QList<QJsonObject> learnBodies() const
    {
        QList<QJsonObject> bodies;
        for (const FakeService::Request &r : service.requests("POST", learnPath))
            bodies.append(r.json());
        return bodies;
    }

    bool logged(const QString &category, const QString &fragment) const
    {
        for (const LogCapture::Line &line : log.lines(category)) {
            if (line.message.contains(fragment))
                return true;
        }
        return false;
    }
};

// The full body of a learning call. Comparing whole objects also catches a member that is sent but
// not expected.
QJsonObject body(const QString &heard, const QString &corrected, const QString &pasted, const QString &edited,
    const QString &raw, const std::optional<QString> &appName)
{
    QJsonObject o { { "heard", heard }, { "corrected", corrected }, { "pasted", pasted },
        { "edited", edited }, { "raw", raw } };
    // Without an application name the member is absent, not empty or null, and the comparison
    // fails if the learner sends it anyway.
    if (appName)
        o.insert(QStringLiteral("app"), *appName);
    return o;
}

const QString notes = QStringLiteral("Notes: ");
const QString sawTeh = QStringLiteral("I saw teh cat");
// Differs from the pasted text only in its first letter, enough to show if the transcript and the
// pasted text were swapped in a request.
const QString raw = QStringLiteral("i saw teh cat");
const QString editor = QStringLiteral("Text Editor");

} // namespace

// The learner's side of a correction: when a field is watched, and what becomes of each
// correction the watch reports.
class TestCorrectionLearner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this after each test function and data row, even a failed one. A check that
    // fails while private text is shown would otherwise leave it on for the tests that follow.
    void cleanup() { Log::setShowPrivate(false); }

    void correctionReachesTheServiceAndThePill()
    {
        Rig rig;
        rig.service.route("POST", learnPath, learnReply(QStringLiteral("the"), true));
        const AccessibleElement field = rig.pasteInto(notes, sawTeh, raw, editor);
        // "Notes: " has 7 characters and the pasted sentence 13, so the watch has to have located
        // just the pasted part behind the text that was already there.
        QCOMPARE(rig.learner->currentWatch()->progress().span, (TextRange { 7, 13 }));

        rig.desktop.setValue(field, notes + QStringLiteral("I saw the cat"));
        // Stops 100 ms short of the hand-over. With the change seen 500 ms after the edit, the
        // three quiet seconds end at 3500 ms, so nothing may have been sent at 3400.
        rig.advance(3400);
        Rig::settle();
        QCOMPARE(rig.service.requests().size(), 0);
        rig.advance(100); // 3 s after the change was seen
        QVERIFY(rig.service.waitForRequests(1));
        // Both pasted and edited hold the dictated part alone; the "Notes: " in front of it must
        // not leave the field.
        QCOMPARE(rig.learnBodies(),
            QList<QJsonObject> { body(QStringLiteral("teh"), QStringLiteral("the"), sawTeh,
                QStringLiteral("I saw the cat"), raw, editor) });
        QCOMPARE(rig.service.requests().constFirst().header("authorization"), QByteArray("Bearer tok-1"));
        // The request has arrived, but its reply still has to travel back through the event loop,
        // so this check retries.
        QTRY_COMPARE(rig.learned, QStringList { QStringLiteral("the") });
        QVERIFY(rig.settings.settings());
        QCOMPARE(rig.settings.settings()->customInstructions, QStringLiteral("after"));
        QVERIFY(rig.logged(QStringLiteral("app"), QStringLiteral("Learned a vocabulary word")));

        // Sent once: later idle ticks send nothing more.
        rig.advance(5000);
        Rig::settle();
        QCOMPARE(rig.service.requests().size(), 1);
    }

    void onlyTheTwoWordsAreLoggedAndOnlyPrivately()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh, raw, editor);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(3500);
        QVERIFY(rig.service.waitForRequests(1));
        Rig::settle();
        QVERIFY(rig.logged(QStringLiteral("app"), QStringLiteral(u"Correction: <private> → <private>")));
        // Looks at the lines of all categories, not only the learner's. "teh" stands for the
        // corrected word itself and "saw" for the text around it.
        for (const LogCapture::Line &line : rig.log.lines()) {
            QVERIFY2(!line.message.contains(QStringLiteral("teh")), qPrintable(line.message));
            QVERIFY2(!line.message.contains(QStringLiteral("saw")), qPrintable(line.message));
        }

        // With private data shown, the two words appear, and still no other text.
        Log::setShowPrivate(true);
        // Drops the lines of the first half so that the checks below see only what was logged with
        // private text shown. The same watch is still running: no new paste is needed for a second
        // correction.
        rig.log.clear();
        rig.desktop.setValue(field, QStringLiteral("We saw the cat"));
        rig.advance(3500);
        QVERIFY(rig.service.waitForRequests(2));
        Rig::settle();
        Log::setShowPrivate(false);
        QVERIFY(rig.logged(QStringLiteral("app"), QStringLiteral(u"Correction: I → We")));
        for (const LogCapture::Line &line : rig.log.lines())
            QVERIFY2(!line.message.contains(QStringLiteral("saw")), qPrintable(line.message));
    }

    void replyRules_data()
    {
        QTest::addColumn<FakeService::Reply>("reply");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("instructions"); // of the settings afterwards, empty: none
        QTest::addColumn<bool>("learnedLine");
        QTest::addColumn<QString>("failure");

        QTest::newRow("added, with its term")
            << learnReply(QStringLiteral("Kubernetes"), true) << QStringList { QStringLiteral("Kubernetes") }
            << QStringLiteral("after") << true << QString();
        // A word the service did not add is not shown, but the settings in its reply are still
        // taken over.
        QTest::newRow("not added") << learnReply(QStringLiteral("Kubernetes"), false) << QStringList {}
                                   << QStringLiteral("after") << false << QString();
        QTest::newRow("added without a term")
            << learnReply(QString(), true) << QStringList {} << QStringLiteral("after") << false << QString();
        // The literal gives an empty string that is not null, so this reply does contain a term
        // member, unlike the row before.
        QTest::newRow("added with an empty term") << learnReply(QStringLiteral(""), true) << QStringList {}
                                                  << QStringLiteral("after") << false << QString();
        QTest::newRow("refused") << FakeService::Reply::error(
            422, QStringLiteral("invalid"), QStringLiteral("Not a word."))
                                 << QStringList {} << QString() << false
                                 << QStringLiteral("Learning from a correction failed: Not a word.");
        // The status is 200 but the settings are missing, so the reply counts as a failure as a
        // whole: even its "added":true shows no word. Only the fixed start of the message is
        // expected here.
        QTest::newRow("unreadable reply")
            << FakeService::Reply::json(200, "{\"added\":true}") << QStringList {} << QString() << false
            << QStringLiteral("Learning from a correction failed");
    }

    void replyRules()
    {
        QFETCH(FakeService::Reply, reply);
        QFETCH(QStringList, shown);
        QFETCH(QString, instructions);
        QFETCH(bool, learnedLine);
        QFETCH(QString, failure);
        Rig rig;
        rig.service.route("POST", learnPath, reply);
        bool signalled = false;
        connect(&rig.settings, &SettingsStore::settingsChanged, this, [&] { signalled = true; });

        // Calls learn directly, with no field or watch, since only the handling of the reply
        // matters here. The four texts are heard, corrected, pasted and edited.
        rig.learner->learn({ { QStringLiteral("kubernetis"), QStringLiteral("Kubernetes"),
                               QStringLiteral("p"), QStringLiteral("e") } },
            raw, editor);
        QVERIFY(rig.service.waitForRequests(1));
        // Rows that expect success wait for the settings to change. Failure rows pass at once, as
        // no change will come; they wait for their log line further down.
        QTRY_COMPARE(signalled || !failure.isEmpty(), true);
        Rig::settle();
        QCOMPARE(rig.learned, shown);
        // Nothing else in this test loads settings, so having any at all means that this reply was
        // accepted.
        QCOMPARE(rig.settings.settings().has_value(), !instructions.isEmpty());
        if (!instructions.isEmpty())
            QCOMPARE(rig.settings.settings()->customInstructions, instructions);
        QCOMPARE(rig.logged(QStringLiteral("app"), QStringLiteral("Learned a vocabulary word")), learnedLine);
        if (!failure.isEmpty()) {
            QTRY_VERIFY(rig.logged(QStringLiteral("api"), failure));
            // The text and the critical level must be found on the same line, so an unrelated
            // critical message does not satisfy the check.
            bool critical = false;
            for (const LogCapture::Line &line : rig.log.lines(QStringLiteral("api")))
                critical = critical || (line.message.contains(failure) && line.type == QtCriticalMsg);
            QVERIFY(critical);
        }
    }

    void failedCallIsSkippedAndNotRetried()
    {
        Rig rig;
        // A queued reply is used up by one request before the standing route applies, so the first
        // call fails and the second succeeds.
        rig.service.queue("POST", learnPath,
            FakeService::Reply::error(500, QStringLiteral("boom"), QStringLiteral("Down.")));
        rig.service.route("POST", learnPath, learnReply(QStringLiteral("the"), true));
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh, raw, editor);
        // Two corrections in one edit: one batch, sent one after the other.
        rig.desktop.setValue(field, QStringLiteral("We saw the cat"));
        rig.advance(3500);
        QVERIFY(rig.service.waitForRequests(2));
        QTRY_COMPARE(rig.learned, QStringList { QStringLiteral("the") });
        const QList<QJsonObject> bodies = rig.learnBodies();
        QCOMPARE(bodies.size(), 2);
        // Corrections go out in text order: "I" to "We" comes before "teh" to "the". The second
        // being sent at all shows that a failure does not end the batch.
        QCOMPARE(bodies[0].value("heard").toString(), QStringLiteral("I"));
        QCOMPARE(bodies[1].value("heard").toString(), QStringLiteral("teh"));
        QVERIFY(
            rig.logged(QStringLiteral("api"), QStringLiteral("Learning from a correction failed: Down.")));

        // The failed one stays handed over: it is not sent again.
        rig.advance(10'000);
        Rig::settle();
        QCOMPARE(rig.service.requests().size(), 2);
    }

    void callsOfOneBatchDoNotOverlap()
    {
        Rig rig;
        // The short timeouts are what ends the hanging call, after about 150 ms. The 60 ms wait
        // below has to stay shorter than that, or the second call could rightly have been sent
        // already.
        rig.api.setTimeoutsForTesting(150, 150);
        FakeService::Reply hanging;
        hanging.hang = true;
        rig.service.queue("POST", learnPath, hanging);
        rig.learner->learn(
            { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a c"), QStringLiteral("b c") },
                { QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("a c"), QStringLiteral("a d") } },
            raw, std::nullopt);
        QVERIFY(rig.service.waitForRequests(1));
        // While the first call waits for its answer, the second is not sent.
        QVERIFY(!rig.service.waitForRequests(2, 60));
        QVERIFY(rig.service.waitForRequests(2, 5000));
        QTRY_VERIFY(rig.callsEnded());
        QVERIFY(rig.logged(QStringLiteral("api"), QStringLiteral("Learning from a correction failed")));
        // Only the second call got an answer. The first ended in a timeout and shows up as the
        // logged failure instead.
        QCOMPARE(rig.settingsWrites, 1);
        const QList<QJsonObject> bodies = rig.learnBodies();
        QCOMPARE(bodies[1],
            body(QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("a c"), QStringLiteral("a d"), raw,
                std::nullopt));
    }

    void signedOutSendsNothing()
    {
        Rig rig;
        // Removing the stored token signs the user out. The call then fails before anything is
        // sent, yet it is logged like any other failure.
        rig.secrets.remove(rig.api.tokenAccount());
        rig.learner->learn(
            { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b") } }, raw,
            editor);
        QTRY_VERIFY(rig.logged(QStringLiteral("api"), QStringLiteral("Learning from a correction failed")));
        Rig::settle();
        QCOMPARE(rig.service.requests().size(), 0);
        QVERIFY(!rig.settings.settings());
    }

    void newPasteReplacesTheWatch()
    {
        Rig rig;
        const AccessibleElement first = rig.pasteInto(QString(), sawTeh, raw, editor);
        // Holds its own reference, because the learner lets go of this watch at the next paste and
        // its final state is checked afterwards.
        const std::shared_ptr<FieldWatch> old = rig.learner->currentWatch();
        rig.desktop.setValue(first, QStringLiteral("I saw the cat"));
        // Far less than the three quiet seconds, so the correction is still pending when the next
        // paste arrives.
        rig.advance(100);

        // The next paste lands in another field: the old watch reads once more, hands over
        // and ends; its corrections go with its own dictation's transcript.
        const AccessibleElement second = rig.pasteInto(QString(), QStringLiteral("hello wrold"),
            QStringLiteral("hello wrold raw"), QStringLiteral("Mail"));
        QVERIFY(old->progress().stopped);
        QVERIFY(rig.learner->currentWatch() != old);
        QVERIFY(rig.learner->currentWatch()->progress().following);
        QVERIFY(rig.service.waitForRequests(1));
        QCOMPARE(rig.learnBodies().constFirst(),
            body(QStringLiteral("teh"), QStringLiteral("the"), sawTeh, QStringLiteral("I saw the cat"), raw,
                editor));

        rig.desktop.setValue(second, QStringLiteral("hello world"));
        rig.advance(3500);
        QVERIFY(rig.service.waitForRequests(2));
        QCOMPARE(rig.learnBodies().at(1),
            body(QStringLiteral("wrold"), QStringLiteral("world"), QStringLiteral("hello wrold"),
                QStringLiteral("hello world"), QStringLiteral("hello wrold raw"), QStringLiteral("Mail")));
    }

    void prepareStopsTheWatchEvenWithLearningOff()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh, raw, editor);
        const std::shared_ptr<FieldWatch> watch = rig.learner->currentWatch();
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        {
            // The setting goes away unannounced: prepare alone must end the watch.
            QSignalBlocker quiet(rig.defaults);
            // With the signals blocked the learner is not told of the change, so the watch is
            // still in place when prepare is called.
            rig.defaults.remove(learnKey);
        }
        rig.learner->prepare(rig.front.app);
        QVERIFY(!rig.learner->currentWatch());
        // The learner drops its watch at once, but the last reading that finds the correction
        // happens on the queue and needs this step.
        rig.advance(0);
        QVERIFY(watch->progress().stopped);
        QVERIFY(rig.service.waitForRequests(1));
        QCOMPARE(rig.learnBodies().constFirst().value("corrected").toString(), QStringLiteral("the"));
        // pasteInto does not call prepare, so the empty list shows that the one call above, made
        // with learning off, readied no application.
        QCOMPARE(rig.desktop.preparedApplications(), QList<qint64> {});
    }

    void settingsToggle()
    {
        Rig rig;
        QVERIFY(rig.desktop.focusTracking());
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh, raw, editor);
        const std::shared_ptr<FieldWatch> watch = rig.learner->currentWatch();
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);

        rig.defaults.setValue(learnKey, false);
        // Checked without running the event loop: the learner reacts within setValue itself.
        QVERIFY(!rig.desktop.focusTracking());
        QVERIFY(!rig.learner->currentWatch());
        rig.advance(0);
        QVERIFY(watch->progress().stopped);
        // Turning learning off ends the watch but does not discard what it had already seen; the
        // pending correction is still sent.
        QVERIFY(rig.service.waitForRequests(1));

        // Off: pastes are not watched.
        rig.learner->watchPaste(sawTeh, raw, editor);
        QVERIFY(!rig.learner->currentWatch());

        rig.defaults.setValue(learnKey, true);
        QVERIFY(rig.desktop.focusTracking());
        rig.learner->watchPaste(sawTeh, raw, editor);
        QVERIFY(rig.learner->currentWatch());

        // The Settings page's own call ends a watch just the same.
        rig.learner->stopWatch();
        QVERIFY(!rig.learner->currentWatch());
    }

    void trackingFollowsTheSettingFromLaunch()
    {
        Rig off(false);
        QVERIFY(!off.desktop.focusTracking());
        Rig on(true);
        QVERIFY(on.desktop.focusTracking());
        // Ending the learner must also end focus tracking, even though the setting is still on.
        on.learner.reset();
        QVERIFY(!on.desktop.focusTracking());
    }

    void whenPastesAreWatched_data()
    {
        QTest::addColumn<bool>("learning");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("frontKnown");
        QTest::addColumn<bool>("watched");
        // Each later row turns off exactly one condition, so each is shown to be enough on its own
        // to prevent a watch.
        QTest::newRow("all conditions hold") << true << true << true << true;
        QTest::newRow("learning off") << false << true << true << false;
        QTest::newRow("accessibility off") << true << false << true << false;
        QTest::newRow("no front application") << true << true << false << false;
    }

    void whenPastesAreWatched()
    {
        QFETCH(bool, learning);
        QFETCH(bool, available);
        QFETCH(bool, frontKnown);
        QFETCH(bool, watched);
        Rig rig(learning);
        rig.desktop.setAvailable(available);
        if (!frontKnown)
            rig.front.app.reset();
        // The field already holds the pasted text, so a watch would find it on its first reading.
        const AccessibleElement field = rig.focusedField(sawTeh);
        rig.learner->prepare(rig.front.app);
        rig.learner->watchPaste(sawTeh, raw, editor);
        rig.advance(0);
        QCOMPARE(bool(rig.learner->currentWatch()), watched);
        // Stricter than the check above: without a watch, the field's text must not have been read
        // even once.
        QCOMPARE(rig.desktop.valueReads(field) > 0, watched);
        QCOMPARE(
            rig.desktop.preparedApplications(), watched ? QList<qint64> { editorPid } : QList<qint64> {});
    }

    void frontApplicationIsReadAfterThePaste()
    {
        Rig rig;
        // Dictation started in the editor; the paste went to a password manager in front now.
        rig.learner->prepare(rig.front.app);
        rig.front.app
            = app(QStringLiteral("org.keepassxc.KeePassXC.desktop"), QStringLiteral("keepassxc"), 5151);
        // The focused field belongs to the new front process and does hold the pasted text, so
        // only the choice of application keeps it from being read. The prepare call for the editor
        // must not count as permission.
        const AccessibleElement field = rig.focusedField(sawTeh, 5151);
        rig.learner->watchPaste(sawTeh, raw, editor);
        rig.advance(1000);
        QVERIFY(!rig.learner->currentWatch());
        QCOMPARE(rig.desktop.valueReads(field), 0);
    }

    void excludedApplications_data()
    {
        QTest::addColumn<FrontAppInfo>("front");
        QTest::addColumn<bool>("watchable");

        QTest::newRow("an ordinary application") << app(QStringLiteral("org.gnome.TextEditor.desktop"),
            QStringLiteral("gnome-text-editor")) << true;
        // An application that cannot be identified is watched; only a positive match excludes one.
        // The next row has the same empty names and is excluded by its process id alone.
        QTest::newRow("no identifiers at all") << app(QString(), QString()) << true;
        QTest::newRow("no identifiers, but this process") << app(QString(), QString(), ownPid) << false;
        QTest::newRow("this program's desktop entry")
            << app(QString::fromLatin1(CorrectionLearner::ownDesktopId), QStringLiteral("sayvo"), 9) << false;
        // The rows come from the learner's own sets, so a new entry is tested without a change
        // here. They are sorted because the iteration order of a QSet can differ between runs.
        QStringList ids = CorrectionLearner::excludedDesktopIds().values();
        QStringList names = CorrectionLearner::excludedProcessNames().values();
        ids.sort();
        names.sort();
        for (const QString &id : std::as_const(ids))
            QTest::addRow("desktop entry %s", qPrintable(id)) << app(id, QStringLiteral("electron")) << false;
        // The desktop entry is left empty so that the process name alone has to exclude the
        // application.
        for (const QString &name : std::as_const(names))
            QTest::addRow("process %s", qPrintable(name)) << app(QString(), name) << false;
        // Written out instead of taken from the sets: if this entry were dropped there, the
        // generated rows would just disappear, while this one would fail.
        QTest::newRow("KeePassXC from Flathub")
            << app(QStringLiteral("org.keepassxc.KeePassXC.desktop"), QString()) << false;
        // The doubled ending is right: the application id itself ends in ".desktop", and the
        // entry's file suffix follows it.
        QTest::newRow("Bitwarden from Flathub")
            << app(QStringLiteral("com.bitwarden.desktop.desktop"), QStringLiteral("Bitwarden")) << false;
        QTest::newRow("compared exactly: case differs")
            << app(QStringLiteral("org.KeePassXC.keepassxc.desktop"), QStringLiteral("KeePassXC")) << true;
    }

    void excludedApplications()
    {
        QFETCH(FrontAppInfo, front);
        QFETCH(bool, watchable);
        Rig rig;
        // Asks the rule directly first; the rest of the test checks that prepare and watchPaste
        // both obey it.
        QCOMPARE(rig.learner->isWatchable(front), watchable);

        rig.front.app = front;
        rig.learner->prepare(front);
        const AccessibleElement field = rig.focusedField(sawTeh, front.pid);
        rig.learner->watchPaste(sawTeh, raw, editor);
        rig.advance(0);
        QCOMPARE(bool(rig.learner->currentWatch()), watchable);
        QCOMPARE(rig.desktop.valueReads(field) > 0, watchable);
        QCOMPARE(rig.desktop.preparedApplications().size(), watchable ? 1 : 0);
    }

    void ownDesktopIdIsTheInstalledEntry()
    {
        // The package installs one launcher entry, from its template in the sources.
        const QDir entries(qEnvironmentVariable("SAYVO_SOURCE_DIR") + QStringLiteral("/resources/desktop"));
        const QStringList templates = entries.entryList({ QStringLiteral("*.desktop.in") }, QDir::Files);
        // Also guards the constFirst below, which needs a list that is not empty.
        QCOMPARE(templates.size(), 1);
        QCOMPARE(QString::fromLatin1(CorrectionLearner::ownDesktopId) + QStringLiteral(".in"),
            templates.constFirst());
    }

    void eachApplicationIsPreparedOnce()
    {
        Rig rig;
        rig.learner->prepare(rig.front.app);
        rig.learner->prepare(rig.front.app);
        rig.learner->prepare(
            app(QStringLiteral("org.gnome.Terminal.desktop"), QStringLiteral("gnome-terminal"), 31));
        // Comes after a different application, so the learner has to remember every process it has
        // readied and not just the latest. The five calls leave two entries, 4242 and 31.
        rig.learner->prepare(rig.front.app);
        // An application whose window gives no process cannot be readied.
        rig.learner->prepare(app(QString(), QString(), 0));
        // The applications are readied on the queue, so its work must be finished before the list
        // is read.
        rig.queue.flush();
        QCOMPARE(rig.desktop.preparedApplications(), (QList<qint64> { editorPid, 31 }));
    }

    void correctionsForALearnerThatIsGoneAreDropped()
    {
        Rig rig;
        QPointer<CorrectionLearner> gone(rig.learner.get());
        const QList<Correction> corrections { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"),
            QStringLiteral("b") } };
        // Runs the hand-over on the queue, as a watch would, and waits for it. The main thread has
        // processed no events since, so the corrections are still on their way when the learner is
        // destroyed on the next line.
        rig.queue.sync([&] { CorrectionLearner::handleCorrections(corrections, gone, raw, editor); });
        rig.learner.reset();
        Rig::settle();
        QVERIFY(!rig.service.waitForRequests(1, 50));

        // The same hand-over to a living learner is sent.
        rig.learner = std::make_unique<CorrectionLearner>(
            rig.desktop, rig.front, rig.processes, rig.defaults, rig.api, rig.settings, rig.queue, ownPid);
        QPointer<CorrectionLearner> alive(rig.learner.get());
        rig.queue.sync([&] { CorrectionLearner::handleCorrections(corrections, alive, raw, editor); });
        QVERIFY(rig.service.waitForRequests(1));
    }
};

// Runs on a QCoreApplication without a GUI, which still provides the event loop that the network
// calls and hand-overs need.
QTEST_GUILESS_MAIN(TestCorrectionLearner)
#include "tst_correctionlearner.moc"
