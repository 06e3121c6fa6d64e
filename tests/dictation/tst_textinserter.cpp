#include <QtTest>

#include "dictation/TextInserter.h"
#include "support/DictationFakes.h"
#include "support/FakeTime.h"
#include "support/LogCapture.h"

struct InserterRig
{
    FakeClock clock;
    FakeTimers timers { clock };
    FakeClipboard clipboard;
    FakeKeySynth keys;
    TextInserter inserter { clipboard, keys, timers };
    InserterRig() { keys.clipboard = &clipboard; }
};

class TestTextInserter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pasteAndRestore_data()
    {
        QTest::addColumn<bool>("canPaste");
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<std::optional<QString>>("after");
        const std::optional<QString> none;
        const std::optional<QString> mine = QStringLiteral("mine");
        const std::optional<QString> dictated = QStringLiteral("dictated");
        QTest::newRow("paste, text before") << true << mine << true << mine;
        // No text before (empty, or only an image): empty after the restore.
        QTest::newRow("paste, nothing before") << true << none << true << none;
        QTest::newRow("no paste, text before") << false << mine << false << dictated;
        QTest::newRow("no paste, nothing before") << false << none << false << dictated;
    }
    void pasteAndRestore()
    {
        QFETCH(bool, canPaste);
        QFETCH(std::optional<QString>, before);
        QFETCH(bool, answer);
        QFETCH(std::optional<QString>, after);
        InserterRig rig;
        LogCapture log;
        rig.keys.able = canPaste;
        rig.clipboard.content = before;

        QCOMPARE(rig.inserter.pasteText(QStringLiteral("dictated")), answer);
        QCOMPARE(
            rig.keys.pastedContents, canPaste ? QStringList { QStringLiteral("dictated") } : QStringList {});
        rig.timers.advance(199);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("dictated")));
        rig.timers.advance(1);
        QCOMPARE(rig.clipboard.content, after);
        QCOMPARE(log.contains(QStringLiteral("copied to clipboard instead of pasted")), !canPaste);
    }

    void quickSecondPasteStillRestoresTheUsersText()
    {
        InserterRig rig;
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.pasteText(QStringLiteral("one"));
        rig.timers.advance(150);
        rig.inserter.pasteText(QStringLiteral("two"));
        rig.timers.advance(199); // the restore moved to 0.2 s after the last paste
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("two")));
        rig.timers.advance(1);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(rig.keys.pastedContents, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
        QVERIFY(!rig.inserter.restorePending());
    }

    void aCopyMadeDuringTheWaitIsKept()
    {
        InserterRig rig;
        rig.clipboard.content = QStringLiteral("mine");
        rig.inserter.pasteText(QStringLiteral("dictated"));
        rig.timers.advance(100);
        rig.clipboard.setText(QStringLiteral("copied by the user"));
        rig.timers.advance(100);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("copied by the user")));

        // The next paste saves what the user has now.
        rig.inserter.pasteText(QStringLiteral("next"));
        rig.timers.advance(200);
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("copied by the user")));
    }
};

QTEST_GUILESS_MAIN(TestTextInserter)
#include "tst_textinserter.moc"
