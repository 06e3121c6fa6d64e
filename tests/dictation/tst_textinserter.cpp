#include <QtTest>

#include "dictation/TextInserter.h"
#include "support/DictationFakes.h"
#include "support/FakeTime.h"
#include "support/LogCapture.h"

using Read = Clipboard::Read;

Q_DECLARE_METATYPE(PasteChord)

struct InserterRig
{
    FakeClock clock;
    FakeTimers timers { clock };
    FakeClipboard primary;
    FakeClipboard clipboard = withPrimary(primary);
    FakeKeySynth keys;
    TextInserter inserter { clipboard, keys, timers };
    InserterRig() { keys.clipboard = &clipboard; }

    static FakeClipboard withPrimary(FakeClipboard &primary)
    {
        FakeClipboard board;
        board.primary = &primary;
        return board;
    }
};

class TestTextInserter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without a fetch by the focused window the user's text comes back 1.5 s after the paste.
    void pasteAndRestore_data()
    {
        QTest::addColumn<bool>("canPaste");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<std::optional<QString>>("after");
        const std::optional<QString> none;
        const std::optional<QString> mine = QStringLiteral("mine");
        const std::optional<QString> dictated = QStringLiteral("dictated");
        QTest::newRow("paste, text before") << true << true << mine << true << mine;
        // No text before (empty, or only an image): empty after the restore.
        QTest::newRow("paste, nothing before") << true << true << none << true << none;
        QTest::newRow("no paste, text before") << false << true << mine << false << dictated;
        QTest::newRow("no paste, nothing before") << false << true << none << false << dictated;
        // No Ctrl or V key: the text waits for the user's own Ctrl+V.
        QTest::newRow("keys not typed, text before") << true << false << mine << false << dictated;
    }
    void pasteAndRestore()
    {
        QFETCH(bool, canPaste);
        QFETCH(bool, typed);
        QFETCH(std::optional<QString>, before);
        QFETCH(bool, answer);
        QFETCH(std::optional<QString>, after);
        InserterRig rig;
        LogCapture log;
        rig.keys.able = canPaste;
        rig.keys.typed = typed;
        rig.clipboard.content = before;

        QCOMPARE(rig.inserter.pasteText(QStringLiteral("dictated")), answer);
        QCOMPARE(
            rig.keys.pastedContents, answer ? QStringList { QStringLiteral("dictated") } : QStringList {});
        QCOMPARE(rig.inserter.restorePending(), answer);
        rig.timers.advance(TextInserter::restoreBoundMs - 1);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        rig.timers.advance(1);
        QCOMPARE(rig.clipboard.content, after);
        QVERIFY(!rig.inserter.restorePending());
        QCOMPARE(log.contains(QStringLiteral("copied to clipboard instead of pasted")), !answer);
    }

    // The target's fetch ends the wait early; a second format asked right after still gets
    // the dictation. A fetch with no paste pending changes nothing.
    void restoreFollowsTheTargetsFetch()
    {
        InserterRig rig;
        QSignalSpy done(&rig.inserter, &TextInserter::restoreDone);
        rig.clipboard.content = QStringLiteral("mine");
        rig.clipboard.fetchByFocus();
        QCOMPARE(done.size(), 0);
        rig.inserter.pasteText(QStringLiteral("dictated"));
        rig.timers.advance(500); // a slow target: the user's text is not back yet
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        rig.clipboard.fetchByFocus();
        rig.timers.advance(TextInserter::afterFetchMs - 1);
        rig.clipboard.fetchByFocus(); // the same paste asks for another format
        rig.timers.advance(TextInserter::afterFetchMs - 1);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        rig.timers.advance(1);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(done.size(), 1);
        rig.timers.advance(5000);
        QCOMPARE(done.size(), 1);
        QCOMPARE(rig.clipboard.writes, 2);
    }

    // An owner that does not answer in time: its content is out of reach, so the dictation
    // stays rather than an empty clipboard.
    void unansweredClipboardKeepsTheDictation()
    {
        InserterRig rig;
        LogCapture log;
        rig.clipboard.frozen = true;
        QVERIFY(rig.inserter.pasteText(QStringLiteral("dictated")));
        QCOMPARE(rig.keys.pastedContents, QStringList { QStringLiteral("dictated") });
        rig.clipboard.fetchByFocus();
        rig.timers.advance(TextInserter::afterFetchMs);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        QVERIFY(log.contains(QStringLiteral("did not answer in time")));
    }

    void quickSecondPasteStillRestoresTheUsersText()
    {
        InserterRig rig;
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.pasteText(QStringLiteral("one"));
        rig.timers.advance(150);
        rig.inserter.pasteText(QStringLiteral("two"));
        rig.timers.advance(TextInserter::restoreBoundMs - 1); // the bound counts from the last paste
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("two")));
        rig.timers.advance(1);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(rig.keys.pastedContents, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        QVERIFY(!rig.inserter.restorePending());
    }

    // A paste that cannot be typed while an earlier one waits for its restore: the new text
    // stays, the earlier restore must not overwrite it.
    void untypedPasteCancelsTheEarlierRestore()
    {
        InserterRig rig;
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.pasteText(QStringLiteral("one"));
        rig.keys.typed = false;
        QVERIFY(!rig.inserter.pasteText(QStringLiteral("two")));
        QVERIFY(!rig.inserter.restorePending());
        rig.timers.advance(5000);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("two")));
    }

    void aCopyMadeDuringTheWaitIsKept()
    {
        InserterRig rig;
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.pasteText(QStringLiteral("dictated"));
        rig.timers.advance(100);
        rig.clipboard.setText(QStringLiteral("copied by the user"));
        rig.timers.advance(TextInserter::restoreBoundMs);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("copied by the user")));

        // The next paste saves what the user has now.
        rig.inserter.pasteText(QStringLiteral("next"));
        rig.timers.advance(TextInserter::restoreBoundMs);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("copied by the user")));
    }

    // Quitting during the wait puts the user's text back at once.
    void restoreNowAtQuit()
    {
        InserterRig rig;
        QSignalSpy done(&rig.inserter, &TextInserter::restoreDone);
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.restoreNow(); // nothing pending: nothing happens
        QCOMPARE(done.size(), 0);
        rig.inserter.pasteText(QStringLiteral("dictated"));
        rig.timers.advance(100);
        rig.inserter.restoreNow();
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(done.size(), 1);
        QVERIFY(!rig.inserter.restorePending());
        rig.timers.advance(5000);
        QCOMPARE(done.size(), 1);
        // At quit, with nothing pending, the user's text goes to the clipboard manager.
        QVERIFY(rig.inserter.settleForQuit(0));
        QCOMPARE(rig.clipboard.handOvers, 1);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
    }

    // The focused window's chord is typed; Shift+Insert pastes PRIMARY, so the text goes
    // there too, and each selection gets the user's content back. The copy there for the
    // paste carries the managers' "no history" mark; what is put back does not.
    void pasteChordOfTheFocusedWindow_data()
    {
        QTest::addColumn<PasteChord>("chord");
        QTest::addColumn<bool>("usesPrimary");
        QTest::newRow("Ctrl+V") << PasteChord::CtrlV << false;
        QTest::newRow("Ctrl+Shift+V") << PasteChord::CtrlShiftV << false;
        QTest::newRow("Shift+Insert") << PasteChord::ShiftInsert << true;
    }
    void pasteChordOfTheFocusedWindow()
    {
        QFETCH(PasteChord, chord);
        QFETCH(bool, usesPrimary);
        InserterRig rig;
        rig.keys.chord = chord;
        rig.clipboard.content = QStringLiteral("mine");
        rig.primary.content = QStringLiteral("selected");

        QVERIFY(rig.inserter.pasteText(QStringLiteral("dictated")));
        QCOMPARE(rig.keys.chords, QList<PasteChord> { chord });
        QCOMPARE(rig.keys.pastedContents, QStringList { QStringLiteral("dictated") });
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        QVERIFY(rig.clipboard.transient);
        QCOMPARE(rig.primary.content,
            std::optional<QString>(usesPrimary ? QStringLiteral("dictated") : QStringLiteral("selected")));
        QCOMPARE(rig.primary.transient, usesPrimary);

        // The terminal fetches PRIMARY: the paste has its text.
        (usesPrimary ? rig.primary : rig.clipboard).fetchByFocus();
        rig.timers.advance(TextInserter::afterFetchMs);
        QVERIFY(!rig.inserter.restorePending());
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(rig.primary.content, std::optional<QString>(QStringLiteral("selected")));
        QVERIFY(!rig.clipboard.transient);
        QVERIFY(!rig.primary.transient);
        QCOMPARE(rig.primary.writes, usesPrimary ? 2 : 0);
    }

    // PRIMARY holding nothing before is empty again after; a selection made during the wait stays.
    void primaryRestore()
    {
        InserterRig rig;
        rig.keys.chord = PasteChord::ShiftInsert;
        rig.inserter.pasteText(QStringLiteral("dictated"));
        rig.timers.advance(TextInserter::restoreBoundMs);
        QCOMPARE(rig.primary.content, std::nullopt);

        rig.primary.content = QStringLiteral("selected");
        rig.inserter.pasteText(QStringLiteral("again"));
        rig.primary.setText(QStringLiteral("selected meanwhile"));
        rig.timers.advance(TextInserter::restoreBoundMs);
        QCOMPARE(rig.primary.content, std::optional<QString>(QStringLiteral("selected meanwhile")));
    }

    // A paste that cannot be typed leaves the text on the clipboard, unmarked (it is the
    // user's to paste now), and PRIMARY as it was.
    void untypedChordLeavesTheTextToPaste()
    {
        InserterRig rig;
        rig.keys.chord = PasteChord::ShiftInsert;
        rig.keys.typed = false;
        rig.clipboard.content = QStringLiteral("mine");
        rig.primary.content = QStringLiteral("selected");
        QVERIFY(!rig.inserter.pasteText(QStringLiteral("dictated")));
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        QVERIFY(!rig.clipboard.transient);
        QCOMPARE(rig.primary.content, std::optional<QString>(QStringLiteral("selected")));
        QVERIFY(!rig.inserter.restorePending());
    }

    // Quitting while the target has not fetched: the wait for it ends with the budget less
    // the hand-over's reserve, the user's text comes back, and the hand-over gets no more than
    // the budget in all.
    void quitWaitsWithinItsBudget()
    {
        constexpr int budget = 1000;
        InserterRig rig;
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.pasteText(QStringLiteral("dictated"));
        bool stillWaiting = false;
        QTimer::singleShot(0, this, [&] {
            rig.timers.advance(budget - TextInserter::quitHandOverReserveMs - 1);
            QTimer::singleShot(0, this, [&] {
                stillWaiting = true;
                rig.timers.advance(1);
            });
        });
        QVERIFY(rig.inserter.settleForQuit(budget));
        QVERIFY(stillWaiting);
        QVERIFY(rig.inserter.restorePending() == false);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(rig.clipboard.handOvers, 1);
        QVERIFY(rig.clipboard.handOverTimeouts.first() <= budget);
        QVERIFY(rig.clipboard.handOverTimeouts.first() > 0);
    }

    void pasteableText_data()
    {
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("plain") << QStringLiteral("Hello, world.") << QStringLiteral("Hello, world.");
        QTest::newRow("tab and newline stay") << QStringLiteral("a\tb\nc") << QStringLiteral("a\tb\nc");
        QTest::newRow("escape sequence") << QStringLiteral("\u001B]0;x\u0007ok") << QStringLiteral("]0;xok");
        QTest::newRow("carriage return and NUL")
            << QStringLiteral("a\r\nb") + QChar(u'\0') << QStringLiteral("a\nb");
        QTest::newRow("DEL and C1") << QStringLiteral("a\u007Fb\u0080c\u009Bd\u009Fe")
                                    << QStringLiteral("abcde");
        QTest::newRow("other scripts and emoji stay")
            << QStringLiteral("नमस्ते \u00A0 ✓ 😀") << QStringLiteral("नमस्ते \u00A0 ✓ 😀");
    }
    void pasteableText()
    {
        QFETCH(QString, final);
        QFETCH(QString, pasted);
        QCOMPARE(::pasteableText(final), pasted);
    }
};

QTEST_GUILESS_MAIN(TestTextInserter)
#include "tst_textinserter.moc"
