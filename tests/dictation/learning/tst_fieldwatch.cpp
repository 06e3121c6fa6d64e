/*
 * Drives a FieldWatch against a scripted desktop and process table while time is moved by hand,
 * then checks which corrections it hands over and when. A Rig owns the fakes, the queue and the
 * callback's records; a test changes the field, advances the ticks and compares batches, progress,
 * log lines or read counts. That order matters, because a change is noticed at a tick and not when
 * it is made. The search for the pasted text is checked by table without a Rig, and the last two
 * tests exercise the queue itself, one of them on the real clock.
 */
#include <QtTest>

#include "ManualWatchTicks.h"
#include "base/Clock.h"
#include "dictation/learning/FieldWatch.h"
#include "dictation/learning/FieldWatchQueue.h"
#include "support/FakeAccessibility.h"
#include "support/FakeProcessTree.h"
#include "support/LogCapture.h"

using Range = std::optional<TextRange>;
using Caret = std::optional<qsizetype>;
using Batches = QList<QList<Correction>>;

// QtTest looks up column types in Qt's meta-type system, so the optional types used in addColumn
// and QFETCH are declared here, at global scope as the macro requires.
Q_DECLARE_METATYPE(Range)
Q_DECLARE_METATYPE(Caret)
Q_DECLARE_METATYPE(std::optional<AccessibleRole>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace QTest {
// Lets QCOMPARE print a readable value when it fails: a range at 7 of length 13 gives "(7, 13)".
// QtTest frees the result with delete[], so it has to come from qstrdup and not be a literal.
template <> char *toString(const Range &range)
{
    return range ? qstrdup(qPrintable(QStringLiteral("(%1, %2)").arg(range->location).arg(range->length)))
                 : qstrdup("nothing");
}
template <> char *toString(const Correction &c)
{
    // The four-argument arg() replaces its markers in one pass, so a "%1" inside a dictated text
    // would not be substituted again.
    return qstrdup(
        qPrintable(QStringLiteral("[%1 -> %2 | %3 | %4]").arg(c.heard, c.corrected, c.pasted, c.edited)));
}
} // namespace QTest

namespace {

// Known to the fakes alone. Tests use appPid + 1 as the process of another application.
constexpr qint64 appPid = 4242;

// One watch of the application appPid on a scripted desktop, its thread on manual time.
struct Rig
{
    // Declared before queue because queue is constructed from it; members are destroyed in
    // reverse, so the ticks also outlive the queue.
    ManualWatchTicks ticks;
    FakeAccessibility desktop;
    FakeProcessTree processes;
    FieldWatchQueue queue { ticks };
    LogCapture log;

    // The callback appends on the queue's thread while the test reads on its own. Mutable so that
    // the const batches() can lock it.
    mutable QMutex mutex;
    // One entry per call of the callback, so two corrections handed over together and two handed
    // over separately compare as different.
    Batches handed;
    QList<QThread *> handedOn;
    std::shared_ptr<FieldWatch> watch;

    // The callback writes into this Rig through its captured pointer, so the watch is stopped and
    // the queue flushed while the members still exist. The watch can be null here:
    // watchNobodyKeepsEndsWithItsWork resets it.
    ~Rig()
    {
        if (watch)
            watch->stop();
        queue.flush();
    }

    // Creates and starts the watch, but a test still has to advance the time, by 0 at least,
    // before it can count on the first attempt having run. The callback captures this, so the Rig
    // must stay where it is while the watch lives.
    void watchFor(const QString &pasted, qint64 pid = appPid)
    {
        watch = FieldWatch::create(
            pasted, pid,
            [this](const QList<Correction> &corrections) {
                QMutexLocker lock(&mutex);
                handed.append(corrections);
                handedOn.append(QThread::currentThread());
            },
            desktop, processes, queue);
        watch->start();
    }

    // A paste as applications take it: the watch's first reading still finds the field holding
    // only before, the next one (an attempt later) before and the pasted text, the caret after.
    AccessibleElement pasteInto(const QString &before, const QString &pasted, qint64 pid = appPid)
    {
        // The focus is in place before the watch starts, so that the attempt at 0 ms already finds
        // the field.
        const AccessibleElement field = focusedField(before, pid);
        watchFor(pasted, pid);
        // Runs the attempt due now, while the field still lacks the paste. Without it the first
        // reading would already contain the pasted text, and following would start only at the
        // last attempt, as pasteAlreadyInAtTheFirstReadingIsTakenAtTheLastAttempt shows.
        advance(0);
        landPaste(field, before + pasted);
        return field;
    }

    // Sets text and caret before time moves, so the next attempt sees both together. The caret
    // goes to the end of value, so value should end with the pasted text. Expects to be called
    // right after an attempt; one retry delay then reaches the next one exactly.
    void landPaste(const AccessibleElement &field, const QString &value)
    {
        desktop.setValue(field, value);
        desktop.setSelection(field, TextRange { value.size(), 0 });
        advance(FieldWatch::retryDelayMs);
    }

    // A focused text field of the application, the caret at the end of its text.
    AccessibleElement focusedField(const QString &value, qint64 pid = appPid)
    {
        // Focus is set both for the desktop and for the application. Tests that need the two to
        // differ set them up by hand or move one of them later.
        const AccessibleElement field = desktop.addField(pid, value, TextRange { value.size(), 0 });
        desktop.setSystemFocus(field);
        desktop.setApplicationFocus(pid, field);
        return field;
    }

    // An advance of 0 is meaningful: it runs work that is due already, such as the first attempt
    // or the work left by stop().
    void advance(qint64 ms) { ticks.advance(queue, ms); }

    // Returns a copy taken under the lock, so a comparison never looks at a list the callback is
    // changing.
    Batches batches() const
    {
        QMutexLocker lock(&mutex);
        return handed;
    }

    // Counts lines and not occurrences, so a message holding the fragment twice counts once. Tests
    // use it both for "logged exactly once" and for "not logged".
    int linesContaining(const QString &fragment) const
    {
        int count = 0;
        for (const LogCapture::Line &line : log.lines(QStringLiteral("app")))
            count += line.message.contains(fragment) ? 1 : 0;
        return count;
    }
};

// The first two arguments are the changed words, the last two the whole text before and after the
// change.
Correction correction(
    const QString &heard, const QString &corrected, const QString &pasted, const QString &edited)
{
    return { heard, corrected, pasted, edited };
}

// Seven characters long, and sawTeh has 13, which is where the span (7, 13) in the tests below
// comes from.
const QString notes = QStringLiteral("Notes: ");
const QString sawTeh = QStringLiteral("I saw teh cat");
const Correction tehToThe
    = correction(QStringLiteral("teh"), QStringLiteral("the"), sawTeh, QStringLiteral("I saw the cat"));
// Both corrected: a separate, later correction of the first word.
const QString weSawThe = QStringLiteral("We saw the cat");
// The edited text holds this one change alone, "We saw teh cat", though the field then reads "We
// saw the cat". Each correction is described independently of the other, so tehToThe stays equal
// to itself after the second edit and can be recognised as already handed over.
const Correction iToWe
    = correction(QStringLiteral("I"), QStringLiteral("We"), sawTeh, QStringLiteral("We saw teh cat"));

} // namespace

// Following the field that received a paste on its own thread, and handing over each
// correction the user makes there exactly once.
class TestFieldWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest fills the table from the slot with the _data suffix and runs the matching test once
    // per row. An empty Caret means the selection could not be read, an empty Range that nothing
    // should be found.
    void locatesPastedText_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("value");
        QTest::addColumn<Caret>("caret");
        QTest::addColumn<Range>("expected");

        QTest::newRow("after other text")
            << sawTeh << notes + sawTeh << Caret(20) << Range(TextRange { 7, 13 });
        QTest::newRow("surrounding blanks of the paste are not looked for")
            << QStringLiteral("  I saw teh cat\n") << notes + sawTeh << Caret() << Range(TextRange { 7, 13 });
        // The copies end at 2 and 5. The caret at 8 is 6 away from the first end and 3 from the
        // second, so the copy starting at 3 wins.
        QTest::newRow("twice, caret after the second: the second")
            << QStringLiteral("ab") << QStringLiteral("ab ab xx") << Caret(8) << Range(TextRange { 3, 2 });
        // The ends are 2 and 8; the caret at 3 is 1 and 5 away from them, so the first copy wins
        // although it is not the last.
        QTest::newRow("twice, caret after the first: the first")
            << QStringLiteral("ab") << QStringLiteral("ab xx ab") << Caret(3) << Range(TextRange { 0, 2 });
        // The ends are 2 and 6, each 2 away from the caret at 4. The tie goes to the earlier copy.
        QTest::newRow("caret between two ends at equal distance: the first")
            << QStringLiteral("ab") << QStringLiteral("ab__ab") << Caret(4) << Range(TextRange { 0, 2 });
        QTest::newRow("no readable selection: the last")
            << QStringLiteral("ab") << QStringLiteral("ab ab ab") << Caret() << Range(TextRange { 6, 2 });
        // An overlapping search would also match at 1 and, with no caret, take that as the last
        // copy. The expected start of 0 rules this out.
        QTest::newRow("occurrences do not overlap")
            << QStringLiteral("aa") << QStringLiteral("aaa") << Caret() << Range(TextRange { 0, 2 });
        QTest::newRow("search is case-sensitive")
            << QStringLiteral("Paris") << QStringLiteral("we love paris") << Caret() << Range();
        // The tab and the trailing blank around the last line are dropped, leaving "see you soon":
        // 12 characters, found after the "> " that fills positions 0 and 1.
        QTest::newRow("only the last line, of three words, is in the field")
            << QStringLiteral("Dear Ana,\n\tsee you soon ") << QStringLiteral("> see you soon") << Caret(14)
            << Range(TextRange { 2, 12 });
        QTest::newRow("the last line after a paragraph separator")
            << QStringLiteral(u"Hello there\u2029one two three") << QStringLiteral("one two three") << Caret()
            << Range(TextRange { 0, 13 });
        QTest::newRow("a last line of two words is not tried")
            << QStringLiteral("Dear Ana,\nsee you") << QStringLiteral("see you") << Caret() << Range();
        // The last line alone also occurs at 0, right by the caret. The whole text, 9 characters
        // from position 8, must still win, so the last line is a fallback and not a second
        // candidate.
        QTest::newRow("the whole text is preferred over its last line")
            << QStringLiteral("a b\nc d e") << QStringLiteral("c d e | a b\nc d e") << Caret(0)
            << Range(TextRange { 8, 9 });
        QTest::newRow("not there") << sawTeh << QStringLiteral("something else") << Caret(3) << Range();
        // Trimmed, this paste is empty, and an empty string would match at any position.
        QTest::newRow("a blank paste is never found")
            << QStringLiteral(" \n ") << QStringLiteral(" \n ") << Caret() << Range();
    }

    void locatesPastedText()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, value);
        QFETCH(Caret, caret);
        QFETCH(Range, expected);
        // A static call with plain values, so neither a queue nor a desktop is involved.
        QCOMPARE(FieldWatch::locatePasted(pasted, value, caret), expected);
    }

    // The three seconds run from the tick that saw the change, not from the edit itself. The edit
    // is seen at the 500 ms tick, nothing is handed over 2.5 s after that, and the batch arrives
    // at 3 s.
    void correctionIsHandedOverOnceAfterThreeIdleSeconds()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(notes, sawTeh);

        FieldWatch::Progress progress = rig.watch->progress();
        QVERIFY(progress.following);
        QCOMPARE(progress.span, (TextRange { 7, 13 }));
        QCOMPARE(progress.spanText, sawTeh);
        QCOMPARE(rig.linesContaining(
                     QStringLiteral("Correction watch: following the field (13 characters pasted)")),
            1);

        rig.desktop.setValue(field, notes + QStringLiteral("I saw the cat"));
        rig.advance(500); // the change is seen at this tick
        QCOMPARE(rig.watch->progress().pending, QList<Correction> { tehToThe });
        rig.advance(2500);
        QCOMPARE(rig.batches(), Batches {});
        rig.advance(500); // 3 s after the change
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
        // The callback runs on the queue's thread and not on the thread that called watchFor, so a
        // receiver has to be prepared for that.
        QCOMPARE(rig.handedOn, QList<QThread *> { const_cast<QThread *>(&rig.queue.thread()) });

        // Further idle ticks hand over nothing new.
        rig.advance(5000);
        QCOMPARE(rig.batches().size(), 1);

        // A second correction later is handed over alone.
        rig.desktop.setValue(field, notes + weSawThe);
        rig.advance(500);
        // Pending describes the whole difference from the pasted text, in text order, so it lists
        // tehToThe again although that was handed over. The repeat is dropped at the hand-over,
        // where the next batch holds iToWe alone.
        QCOMPARE(rig.watch->progress().pending, (QList<Correction> { iToWe, tehToThe }));
        rig.advance(3000);
        QCOMPARE(rig.batches(), (Batches { { tehToThe }, { iToWe } }));
        QVERIFY(rig.watch->progress().following);
    }

    void typingKeepsTheCorrectionBack()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);
        // Words typed after the paste keep the field changing: no idle moment yet.
        for (int i = 1; i <= 8; ++i) {
            // One change a second for eight seconds: far longer than the idle time in total, but
            // never three seconds without a change.
            rig.desktop.setValue(field, QStringLiteral("I saw the cat") + QStringLiteral(" and").repeated(i));
            rig.advance(1000);
        }
        QCOMPARE(rig.batches(), Batches {});
        rig.advance(3000);
        // The words added behind the paste delay the batch but are not reported as corrections
        // themselves.
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
    }

    void focusLossHandsOverAndFollowingGoesOn()
    {
        Rig rig;
        const AccessibleElement other = rig.desktop.addField(appPid, QStringLiteral("search"));
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);

        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);
        QCOMPARE(rig.batches(), Batches {});
        // Focus moves within the same application, 500 ms after the change was seen. The batch at
        // the next tick therefore comes from the loss of focus and not from the idle time.
        rig.desktop.setSystemFocus(other);
        rig.advance(500);
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
        // Still away: no second hand-over for the same loss.
        rig.advance(500);
        QCOMPARE(rig.batches().size(), 1);

        // Returning to the field needs no new search: the same watch sees the next edit at its
        // next tick and waits the usual three seconds.
        rig.desktop.setSystemFocus(field);
        rig.desktop.setValue(field, weSawThe);
        rig.advance(500);
        QVERIFY(rig.watch->progress().following);
        rig.advance(3000);
        QCOMPARE(rig.batches(), (Batches { { tehToThe }, { iToWe } }));
    }

    void focusOnAnotherApplicationCountsAsLost()
    {
        Rig rig;
        const AccessibleElement elsewhere = rig.desktop.addField(appPid + 1, QStringLiteral("chat"));
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);
        // The application's own focus still names the field here. The system focus alone has
        // moved, and that must be enough to count as a loss.
        rig.desktop.setSystemFocus(elsewhere);
        rig.advance(500);
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
    }

    void followingEndsAfterMoreThanTwoMinutes()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        rig.advance(119'000);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        // The limit is exclusive: at 120 s the watch still follows, and the tick at 120.5 s ends
        // it. The correction was seen at 119.5 s, so it has not been idle for three seconds and
        // the end itself must hand it over.
        rig.advance(1000); // exactly 120 s of following
        QVERIFY(rig.watch->progress().following);
        QCOMPARE(rig.batches(), Batches {});

        const int reads = rig.desktop.valueReads(field);
        rig.advance(500);
        const FieldWatch::Progress progress = rig.watch->progress();
        QVERIFY(!progress.following);
        QVERIFY(progress.stopped);
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
        rig.advance(5000);
        // The ending tick reads the field one last time, and the five seconds after it add no
        // read.
        QCOMPARE(rig.desktop.valueReads(field), reads + 1);
        // No tick may stay scheduled once the watch has stopped.
        QCOMPARE(rig.ticks.pendingCalls(), 0);
    }

    void unreadableFieldEndsTheWatch_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("the application quit") << true;
        QTest::newRow("the text can no longer be read") << false;
    }

    // The correction is already pending when the reading fails. It is handed over from what the
    // earlier tick found, at once and without the idle wait, since the failing tick brings no text
    // to compare.
    void unreadableFieldEndsTheWatch()
    {
        QFETCH(bool, removed);
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);
        if (removed)
            rig.desktop.removeElement(field);
        else
            rig.desktop.setValue(field, std::nullopt);
        rig.advance(500);
        QVERIFY(rig.watch->progress().stopped);
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
    }

    // No answer from the diff differs from an answer of no corrections: the first keeps what is
    // pending, the second clears it, as undoneCorrectionIsNotHandedOver checks.
    void pendingSurvivesAnEditTheDiffCannotJudge()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);
        // Three of four words deleted: a rewrite, no answer; what was found stays.
        rig.desktop.setValue(field, QStringLiteral("I"));
        rig.advance(500);
        QCOMPARE(rig.watch->progress().pending, QList<Correction> { tehToThe });
        rig.advance(3000);
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
    }

    void undoneCorrectionIsNotHandedOver()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        rig.advance(500);
        rig.desktop.setValue(field, sawTeh);
        rig.advance(500);
        QCOMPARE(rig.watch->progress().pending, QList<Correction> {});
        rig.advance(5000);
        // No batch at all is expected; a call of the callback with an empty list would also fail
        // here.
        QCOMPARE(rig.batches(), Batches {});
    }

    void stopReadsOnceMoreAndHandsOver()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        // Corrected just before the next dictation: no tick saw it yet.
        rig.desktop.setValue(field, QStringLiteral("I saw the cat"));
        // Less than the 500 ms between ticks, so the final reading made by stop() is the first one
        // to see the edit.
        rig.advance(100);
        rig.watch->stop();
        // The last reading and the hand-over run on the queue, so the queue gets a turn before the
        // batches are compared.
        rig.advance(0);
        QCOMPARE(rig.batches(), Batches { { tehToThe } });
        QVERIFY(rig.watch->progress().stopped);

        // Stopped stays stopped: no reads, no second hand-over.
        const int reads = rig.desktop.valueReads(field);
        rig.desktop.setValue(field, weSawThe);
        rig.watch->stop();
        rig.advance(5000);
        QCOMPARE(rig.desktop.valueReads(field), reads);
        QCOMPARE(rig.batches().size(), 1);
    }

    void stopWhileLocatingEndsTheRetries()
    {
        Rig rig;
        rig.watchFor(sawTeh);
        // The attempts fall at 0, 200 and 400 ms, each asking for the focus once.
        rig.advance(400); // three attempts
        QCOMPARE(rig.desktop.focusReads(), 3);
        rig.watch->stop();
        // A focused field that already holds the text: a retry still running would ask for the
        // focus again and could start following, which the checks below would catch.
        rig.focusedField(sawTeh);
        rig.advance(2000);
        QCOMPARE(rig.desktop.focusReads(), 3);
        QVERIFY(rig.watch->progress().stopped);
        QVERIFY(!rig.watch->progress().following);
        // Being stopped is not a failure to find the text, so the log must not report one.
        QCOMPARE(rig.linesContaining(QStringLiteral("giving up")), 0);
    }

    void givesUpAfterElevenAttempts_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no focus") << 0 << QStringLiteral("no focused element");
        QTest::newRow("focus in another application") << 1 << QStringLiteral("no focused element");
        QTest::newRow("no text") << 2 << QStringLiteral("field has no readable text");
        QTest::newRow("text elsewhere") << 3 << QStringLiteral("pasted text not found in the field");
    }

    // Setup 0 leaves the desktop without focus. Setup 1 focuses a field that does hold the text,
    // but in another process, so ownership alone must refuse it. Setup 2 focuses an element
    // without a value, setup 3 a field with other words.
    void givesUpAfterElevenAttempts()
    {
        QFETCH(int, setup);
        QFETCH(QString, reason);
        Rig rig;
        if (setup == 1) {
            rig.focusedField(sawTeh, appPid + 1);
        } else if (setup == 2) {
            FakeAccessibility::Element element;
            element.pid = appPid;
            element.value = std::nullopt;
            const AccessibleElement e = rig.desktop.addElement(element);
            rig.desktop.setSystemFocus(e);
        } else if (setup == 3) {
            rig.focusedField(QStringLiteral("a different text"));
        }
        rig.watchFor(sawTeh);
        // Attempts run every 200 ms from 0, so the tenth is at 1800 ms and the eleventh, the last,
        // at 2000 ms. Stopping 1 ms short shows that the watch gives up at the last attempt and
        // not before.
        rig.advance(1999);
        QCOMPARE(rig.desktop.focusReads(), 10);
        QCOMPARE(rig.linesContaining(QStringLiteral("giving up")), 0);
        rig.advance(1);
        QCOMPARE(rig.desktop.focusReads(), 11);
        QCOMPARE(rig.linesContaining(QStringLiteral("Correction watch: giving up, ") + reason), 1);
        QVERIFY(rig.watch->progress().stopped);
        rig.advance(10'000);
        QCOMPARE(rig.desktop.focusReads(), 11);
        QCOMPARE(rig.ticks.pendingCalls(), 0);
    }

    void locatesOnALaterAttempt()
    {
        Rig rig;
        rig.watchFor(sawTeh);
        rig.advance(600); // attempts at 0, 200, 400, 600 find no focus
        // Holds the text before the paste. The attempt at 800 ms reads it, and the one at 1000 ms
        // finds the paste and starts the following.
        const AccessibleElement field = rig.focusedField(notes);
        rig.advance(200); // the first reading, before the paste
        QVERIFY(!rig.watch->progress().following);
        rig.landPaste(field, notes + sawTeh);
        QVERIFY(rig.watch->progress().following);
        QCOMPARE(rig.watch->progress().span, (TextRange { 7, 13 }));
        // The ticks count from the moment the text was found.
        rig.desktop.setValue(field, notes + QStringLiteral("I saw the cat"));
        // Following began at 1000 ms, so the first tick is due at 1500 ms. One millisecond earlier
        // nothing may be pending.
        rig.advance(499);
        QCOMPARE(rig.watch->progress().pending, QList<Correction> {});
        rig.advance(1);
        QCOMPARE(rig.watch->progress().pending, QList<Correction> { tehToThe });
    }

    void applicationFocusIsAskedWhenTheDesktopDoesNotKnow()
    {
        Rig rig;
        const AccessibleElement field = rig.desktop.addField(appPid, QString());
        // The system focus is left unset on purpose, so the field can be reached only through the
        // focus of the application being watched.
        rig.desktop.setApplicationFocus(appPid, field);
        rig.watchFor(sawTeh);
        rig.advance(0);
        rig.landPaste(field, sawTeh);
        QVERIFY(rig.watch->progress().following);
    }

    void newCopyIsFollowedWhenTheTextWasThereBefore_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caretBefore");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        QTest::addColumn<Range>("span");
        // The old copy starts at 0. The new one starts at 11, behind "Thank you. ", and its end at
        // 21 is where the caret stands.
        QTest::newRow("the same words said twice")
            << QStringLiteral("Thank you. ") << 11 << QStringLiteral("Thank you. Thank you.") << 21
            << Range(TextRange { 11, 10 });
        // The copies now start at 0 and 13 and end at 10 and 23. The caret at 10 picks the first,
        // so the last copy is not simply assumed to be the new one.
        QTest::newRow("pasted before an earlier copy")
            << QStringLiteral("x Thank you.") << 0 << QStringLiteral("Thank you. x Thank you.") << 10
            << Range(TextRange { 0, 10 });
    }

    void newCopyIsFollowedWhenTheTextWasThereBefore()
    {
        QFETCH(QString, before);
        QFETCH(int, caretBefore);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        QFETCH(Range, span);
        Rig rig;
        // Not built with focusedField, which would put the caret at the end of the text; the
        // second row needs it at 0.
        const AccessibleElement field = rig.desktop.addField(appPid, before, TextRange { caretBefore, 0 });
        rig.desktop.setSystemFocus(field);
        rig.watchFor(QStringLiteral("Thank you."));
        rig.advance(0);
        // The application has not inserted the paste yet: the copy there is an older one.
        QVERIFY(!rig.watch->progress().following);
        rig.desktop.setValue(field, after);
        rig.desktop.setSelection(field, TextRange { caretAfter, 0 });
        rig.advance(FieldWatch::retryDelayMs);
        QVERIFY(rig.watch->progress().following);
        QCOMPARE(Range(rig.watch->progress().span), span);
    }

    // A copy present at the first reading could be an older one, so the watch holds back while a
    // newer copy may still appear. If none has by the last attempt, 10 retries of 200 ms after the
    // first, it takes the copy it has.
    void pasteAlreadyInAtTheFirstReadingIsTakenAtTheLastAttempt()
    {
        Rig rig;
        const AccessibleElement field = rig.focusedField(notes + sawTeh);
        rig.watchFor(sawTeh);
        rig.advance(FieldWatch::maxRetries * FieldWatch::retryDelayMs - 1);
        QVERIFY(!rig.watch->progress().following);
        rig.advance(1);
        QVERIFY(rig.watch->progress().following);
        QCOMPARE(rig.watch->progress().span, (TextRange { 7, 13 }));
        QCOMPARE(rig.linesContaining(QStringLiteral("giving up")), 0);
        rig.desktop.setValue(field, notes + QStringLiteral("I saw the cat"));
        rig.advance(500);
        QCOMPARE(rig.watch->progress().pending, QList<Correction> { tehToThe });
    }

    void focusInAProcessTheApplicationStarted_data()
    {
        QTest::addColumn<qint64>("owner");
        QTest::addColumn<bool>("followed");
        // appPid started 5000 (a web engine's content process), which started 5001.
        QTest::newRow("the window's own process") << appPid << true;
        QTest::newRow("a content process it started") << qint64(5000) << true;
        QTest::newRow("started by a process it started") << qint64(5001) << true;
        QTest::newRow("another application") << qint64(6000) << false;
        // Ancestry counts in one direction: processes below the watched one are accepted, those
        // above it are not.
        QTest::newRow("the window's parent") << qint64(100) << false;
        QTest::newRow("a process that is gone") << qint64(6001) << false;
        QTest::newRow("a parent chain that loops") << qint64(7000) << false;
    }

    void focusInAProcessTheApplicationStarted()
    {
        QFETCH(qint64, owner);
        QFETCH(bool, followed);
        Rig rig;
        // Followed owners lead upwards to appPid, as in 5001 to 5000 to appPid. 6000 ends at 1
        // without meeting it, 6001 has no entry, and 7000 and 7001 name each other, so the walk up
        // must end by itself.
        rig.processes.setParent(appPid, 100);
        rig.processes.setParent(100, 1);
        rig.processes.setParent(5000, appPid);
        rig.processes.setParent(5001, 5000);
        rig.processes.setParent(6000, 1);
        rig.processes.setParent(7000, 7001);
        rig.processes.setParent(7001, 7000);
        // The watch is of appPid, the window's process, whoever owns the field.
        const AccessibleElement field = rig.focusedField(notes, owner);
        rig.watchFor(sawTeh);
        rig.advance(0);
        rig.landPaste(field, notes + sawTeh);
        // landPaste has used the first of the ten retries. The other nine bring the time to 2000
        // ms, so a refused owner has reached its last attempt and logged that it gives up.
        rig.advance((FieldWatch::maxRetries - 1) * FieldWatch::retryDelayMs);
        QCOMPARE(rig.watch->progress().following, followed);
        QCOMPARE(rig.linesContaining(QStringLiteral("giving up, no focused element")), followed ? 0 : 1);
    }

    void passwordFieldIsNeverRead_data()
    {
        QTest::addColumn<std::optional<AccessibleRole>>("role");
        QTest::addColumn<std::optional<QString>>("subrole");
        // Either sign is enough: the role alone, or a subrole compared without regard to case on
        // an ordinary entry.
        QTest::newRow("password role")
            << std::optional(AccessibleRole::PasswordText) << std::optional<QString>();
        QTest::newRow("web password input")
            << std::optional(AccessibleRole::Entry) << std::optional(QStringLiteral("password"));
        QTest::newRow("subrole in capitals")
            << std::optional(AccessibleRole::Entry) << std::optional(QStringLiteral("Password"));
    }

    void passwordFieldIsNeverRead()
    {
        QFETCH(std::optional<AccessibleRole>, role);
        QFETCH(std::optional<QString>, subrole);
        Rig rig;
        FakeAccessibility::Element element;
        element.pid = appPid;
        element.role = role;
        element.subrole = subrole;
        // The value holds the pasted text with the caret behind it, so the watch would find its
        // text if it read the field. The zero read counts show that role and subrole are judged
        // before the value and the selection are asked for.
        element.value = sawTeh;
        element.selection = TextRange { 13, 0 };
        const AccessibleElement secret = rig.desktop.addElement(element);
        rig.desktop.setSystemFocus(secret);
        rig.watchFor(sawTeh);
        // Longer than the whole retry period of 2000 ms, so a retry would show up in the focus
        // count.
        rig.advance(3000);
        QCOMPARE(rig.linesContaining(QStringLiteral("Correction watch: password field, not watching")), 1);
        QCOMPARE(rig.desktop.valueReads(secret), 0);
        QCOMPARE(rig.desktop.selectionReads(secret), 0);
        QCOMPARE(rig.desktop.focusReads(), 1); // no retry
        QVERIFY(rig.watch->progress().stopped);
    }

    void longFieldsAreNotFollowed_data()
    {
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<bool>("followed");
        QTest::newRow("50,000 units") << qsizetype(50'000) << true;
        QTest::newRow("50,001 units") << qsizetype(50'001) << false;
    }

    void longFieldsAreNotFollowed()
    {
        QFETCH(qsizetype, length);
        QFETCH(bool, followed);
        Rig rig;
        // The limit covers the whole field including the paste: 49,987 fillers and the 13 pasted
        // characters make exactly 50,000, which is still accepted.
        rig.focusedField(QString(length - sawTeh.size(), u'x') + sawTeh);
        rig.watchFor(sawTeh);
        // The text is there from the first reading on, so the accepted field is taken only at the
        // last attempt, at 2000 ms.
        rig.advance(2000);
        QCOMPARE(rig.watch->progress().following, followed);
        QCOMPARE(rig.linesContaining(QStringLiteral("Correction watch: field too long, not watching")),
            followed ? 0 : 1);
        QCOMPARE(rig.desktop.focusReads() == 1, !followed); // refused at once, never retried
    }

    void watchNobodyKeepsEndsWithItsWork()
    {
        Rig rig;
        const AccessibleElement field = rig.pasteInto(QString(), sawTeh);
        std::weak_ptr<FieldWatch> weak = rig.watch;
        // Drops the Rig's reference without calling stop(). Whatever work is still scheduled must
        // not keep the watch alive past the next tick.
        rig.watch.reset();
        rig.advance(500);
        QVERIFY(weak.expired());
        // Counted after the watch has expired, so the comparison below covers the time in which no
        // watch exists.
        const int reads = rig.desktop.valueReads(field);
        rig.advance(5000);
        QCOMPARE(rig.desktop.valueReads(field), reads);
    }

    void realTicksRunOnTheQueueNoEarlierThanDue()
    {
        SystemClock clock;
        ClockWatchTicks ticks(clock);
        FieldWatchQueue queue(ticks);
        QAtomicInt ranEarly = 0;
        QAtomicInt ran = 0;
        QAtomicPointer<QThread> thread = nullptr;
        queue.async([&] {
            // Scheduled later first: calls run by deadline, not by the order asked.
            const qint64 due = ticks.nowMs() + 30;
            // Captures due by value because it is local to the outer lambda, which returns long
            // before this call runs. The other names belong to the test function, which waits for
            // both calls below.
            queue.at(due, [&, due] {
                ranEarly.fetchAndAddOrdered(ticks.nowMs() < due ? 1 : 0);
                ran.fetchAndAddOrdered(10);
            });
            // Due 10 ms from the start, 20 ms before the call above. Running first it adds 1 and
            // the later call 10, giving 11; in the wrong order it would add 100 and the sum would
            // be 110.
            queue.at(due - 20, [&] {
                thread.storeRelease(QThread::currentThread());
                ran.fetchAndAddOrdered(ran.loadAcquire() == 0 ? 1 : 100);
            });
        });
        // Time really passes here, so the test polls until both calls have run. The thread is
        // stored before ran is raised, so it is set once the sum is right.
        QTRY_COMPARE(ran.loadAcquire(), 11);
        QCOMPARE(ranEarly.loadAcquire(), 0);
        QCOMPARE(thread.loadAcquire(), &queue.thread());
    }

    void queueRunsOnItsNamedThread()
    {
        ManualWatchTicks ticks;
        FieldWatchQueue queue(ticks);
        QThread *ran = nullptr;
        QString name;
        // sync returns after the function has run, so plain locals are enough here where the test
        // above needs atomics. The manual time is not advanced: such work does not wait for a
        // tick.
        queue.sync([&] {
            ran = QThread::currentThread();
            name = QThread::currentThread()->objectName();
        });
        QCOMPARE(ran, &queue.thread());
        QVERIFY(ran != QThread::currentThread());
        QCOMPARE(name, QStringLiteral("com.quorvane.sayvo.field-watch"));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the desktop is a fake, so no display is
// needed. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestFieldWatch)
#include "tst_fieldwatch.moc"
