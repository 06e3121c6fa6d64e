#include <QtTest>

#include "StyleRig.h"
#include "pages/common/SaveEnds.h"
#include "pages/style/InstructionsModel.h"
#include "support/LogCapture.h"

#include <memory>

namespace {

// The instructions section over the fake service, the store holding stored.
struct Section
{
    StyleRig rig;
    std::unique_ptr<InstructionsModel> model;

    explicit Section(const QString &stored = QStringLiteral("Keep it short."), bool loaded = true)
    {
        rig.stored.insert(QStringLiteral("custom_instructions"), stored);
        if (loaded)
            rig.loadStore();
        model = std::make_unique<InstructionsModel>(rig.env.settings, rig.env.timers);
        model->load();
    }

    // Manual time, then a moment of real time for a request that may have left.
    void advance(qint64 ms)
    {
        rig.env.timers.advance(ms);
        QTest::qWait(20);
    }

    QStringList sentTexts() const
    {
        QStringList out;
        for (const QJsonObject &put : rig.puts()) {
            // Each save carries the instructions alone.
            if (put.keys() != QStringList { QStringLiteral("custom_instructions") })
                return { QStringLiteral("<other members>") };
            out << put.value(QStringLiteral("custom_instructions")).toString();
        }
        return out;
    }
};

const QString nfc = QString::fromUtf8("Caf\xc3\xa9 au lait.");
const QString nfd = QString::fromUtf8("Cafe\xcc\x81 au lait.");

} // namespace

class TestInstructionsModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void takesTheStoredTextOnce()
    {
        Section s;
        QVERIFY(s.model->loaded());
        QCOMPARE(s.model->instructions(), QStringLiteral("Keep it short."));
        QVERIFY(!s.model->saveWaiting()); // the stored text itself is not saved
        RemoteSettings later = s.rig.storedSettings();
        later.customInstructions = QStringLiteral("From another computer.");
        s.rig.env.settings.setSettings(later);
        QCOMPARE(s.model->instructions(), QStringLiteral("Keep it short."));
        s.model->setInstructions(QStringLiteral("Mine."));
        s.rig.env.settings.setSettings(s.rig.storedSettings());
        QCOMPARE(s.model->instructions(), QStringLiteral("Mine."));
        s.advance(800);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), QStringList { "Mine." });
    }

    // Edits at 0, 0.3 and 0.6 s: one save at 1.4 s carrying the whole text.
    void typingSavesOnceAfterTheLastEdit()
    {
        Section s;
        s.model->setInstructions(QStringLiteral("A"));
        s.advance(300);
        s.model->setInstructions(QStringLiteral("AB"));
        s.advance(300);
        s.model->setInstructions(QStringLiteral("ABC"));
        s.advance(799);
        QVERIFY(s.rig.puts().isEmpty());
        QCOMPARE(s.model->statusKind(), int(StatusText::Idle));
        // Manual time alone: the save is under way from the moment the timer fires, and a
        // moment of real time (stretched on a busy machine) could already bring its answer.
        s.rig.env.timers.advance(1);
        QCOMPARE(s.model->statusKind(), int(StatusText::Saving));
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), QStringList { "ABC" });
        QCOMPARE(s.rig.env.settings.settings()->customInstructions, QStringLiteral("ABC"));
        QCOMPARE(s.model->statusKind(), int(StatusText::Saved));
        s.advance(1999);
        QCOMPARE(s.model->statusKind(), int(StatusText::Saved));
        s.advance(1);
        QCOMPARE(s.model->statusKind(), int(StatusText::Idle));
    }

    // Leaving the page: a waiting edit goes at once (and reaches the store although the
    // section is gone); nothing waiting, or a save already under way, sends nothing more.
    void leaving_data()
    {
        QTest::addColumn<QStringList>("edits"); // one every 0.1 s
        QTest::addColumn<int>("leaveAfterMs"); // after the last edit
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("at 0.3 s") << QStringList { "Be brief." } << 300 << QStringList { "Be brief." };
        QTest::newRow("right after typing")
            << QStringList { "B", "Be", "Be brief" } << 0 << QStringList { "Be brief" };
        QTest::newRow("nothing typed") << QStringList() << 300 << QStringList();
        QTest::newRow("after the save") << QStringList { "Be brief." } << 900 << QStringList { "Be brief." };
        QTest::newRow("the stored text restored")
            << QStringList { "Keep it", "Keep it short." } << 300 << QStringList();
    }

    void leaving()
    {
        QFETCH(QStringList, edits);
        QFETCH(int, leaveAfterMs);
        QFETCH(QStringList, sent);
        Section s;
        for (const QString &edit : edits) {
            s.model->setInstructions(edit);
            s.advance(100);
        }
        s.advance(leaveAfterMs);
        s.model.reset();
        QVERIFY(s.rig.drain());
        QTest::qWait(20);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), sent);
        if (!sent.isEmpty())
            QCOMPARE(s.rig.env.settings.settings()->customInstructions, sent.last());
    }

    // The stored text, or a canonically equivalent form of it, is not sent and leaves the
    // status alone.
    void storedTextSendsNothing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sends");
        QTest::newRow("the same") << nfc << nfc << false;
        QTest::newRow("decomposed") << nfc << nfd << false;
        QTest::newRow("composed") << nfd << nfc << false;
        QTest::newRow("trailing space counts") << nfc << QString(nfc + u' ') << true;
        QTest::newRow("case counts") << nfc << nfc.toUpper() << true;
        QTest::newRow("empty when stored") << QString() << QString() << false;
    }

    void storedTextSendsNothing()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, sends);
        Section s(stored);
        s.model->setInstructions(QStringLiteral("x"));
        s.model->setInstructions(typed);
        s.advance(800);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), sends ? QStringList { typed } : QStringList());
        QCOMPARE(s.model->statusKind(), int(sends ? StatusText::Saved : StatusText::Idle));
        QCOMPARE(s.model->instructions(), typed); // the editor keeps its own form
    }

    void addIdea_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        const QString idea = InstructionsModel::ideas().at(2);
        QTest::newRow("empty") << "" << idea;
        QTest::newRow("white space only") << " \n\t " << idea;
        QTest::newRow("text") << "Be brief." << QString("Be brief.\n" + idea);
        QTest::newRow("white space at both ends") << "\n  Be brief.  \n\n" << QString("Be brief.\n" + idea);
        QTest::newRow("white space inside stays") << "Be\n\nbrief." << QString("Be\n\nbrief.\n" + idea);
    }

    void addIdea()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        Section s { QString() };
        s.model->setInstructions(text);
        s.model->addIdea(InstructionsModel::ideas().at(2));
        QCOMPARE(s.model->instructions(), result);
        s.advance(800);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), QStringList { result });
    }

    // An idea leaves the list once the text holds it (typed by hand too, in any canonical
    // form, but not in other letter case) and comes back in its place when it is removed.
    void ideasLeaveAndComeBack()
    {
        Section s { QString() };
        const QStringList ideas = InstructionsModel::ideas();
        QCOMPARE(ideas.size(), 6);
        QCOMPARE(ideas[4], QString::fromUtf8("When I say \"smiley\", add \xF0\x9F\x99\x82."));
        QCOMPARE(s.model->remainingIdeas(), ideas);

        s.model->addIdea(ideas[1]);
        QCOMPARE(
            s.model->remainingIdeas(), (QStringList { ideas[0], ideas[2], ideas[3], ideas[4], ideas[5] }));
        s.model->setInstructions(s.model->instructions() + QStringLiteral(" never use exclamation marks."));
        QVERIFY(s.model->remainingIdeas().contains(ideas[3]));
        s.model->setInstructions(s.model->instructions() + u' ' + ideas[3]);
        QVERIFY(!s.model->remainingIdeas().contains(ideas[3]));

        for (const QString &idea : ideas)
            s.model->addIdea(idea);
        QVERIFY(s.model->remainingIdeas().isEmpty());
        QString text = s.model->instructions();
        text.remove(ideas[2]);
        s.model->setInstructions(text);
        QCOMPARE(s.model->remainingIdeas(), QStringList { ideas[2] });
        QVERIFY(s.rig.drain());
    }

    // "Clear" empties the editor and saves the empty text; the placeholder shows only while
    // the text is exactly empty.
    void clear()
    {
        Section s;
        QVERIFY(s.model->canClear());
        QVERIFY(!s.model->showsPlaceholder());
        s.model->clear();
        QVERIFY(!s.model->canClear());
        QVERIFY(s.model->showsPlaceholder());
        s.advance(800);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), QStringList { QString() });
        s.model->setInstructions(QStringLiteral(" "));
        QVERIFY(!s.model->showsPlaceholder());
        QVERIFY(s.model->canClear());
    }

    // A failed save keeps the user's text and shows the message; the next edit saves again.
    void failedSave()
    {
        Section s;
        s.rig.failing = { 0 };
        s.model->setInstructions(QStringLiteral("Use metric units."));
        s.advance(800);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.model->statusKind(), int(StatusText::Failed));
        QCOMPARE(s.model->statusMessage(), QStringLiteral("Could not save."));
        QCOMPARE(s.model->instructions(), QStringLiteral("Use metric units."));
        QCOMPARE(s.rig.env.settings.settings()->customInstructions, QStringLiteral("Keep it short."));
        s.advance(5000);
        QCOMPARE(s.model->statusKind(), int(StatusText::Failed)); // nothing retried
        QCOMPARE(s.rig.puts().size(), 1);
        s.model->setInstructions(QStringLiteral("Use metric units!"));
        s.advance(800);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), (QStringList { "Use metric units.", "Use metric units!" }));
        QCOMPARE(s.model->statusKind(), int(StatusText::Saved));
    }

    // An edit's save through every end: a failure always reads as one (an empty service
    // message too), a reply after a sign-out stays out of the cleared store, and a quit waits
    // for the reply.
    void saveEnds_data() { SaveEnds::addRows(); }

    void saveEnds()
    {
        QFETCH(SaveEnd, end);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, stored);
        Section s;
        s.rig.delays = { SaveEnds::heldMs };
        SaveEnds::queueReply(s.rig.env, end);
        s.model->setInstructions(QStringLiteral("Use metric units."));
        s.rig.env.timers.advance(800);
        SaveEnds::finish(s.rig.env, end);
        QCOMPARE(s.model->statusKind(), status);
        if (status == int(StatusText::Failed))
            QCOMPARE(s.model->statusMessage(), message);
        QCOMPARE(s.model->instructions(), QStringLiteral("Use metric units."));
        const auto &settings = s.rig.env.settings.settings();
        if (end == SaveEnd::AfterSignOut)
            QVERIFY(!settings);
        else
            QCOMPARE(settings->customInstructions,
                stored ? QStringLiteral("Use metric units.") : QStringLiteral("Keep it short."));
    }

    // An edit undone while its save is on the way is sent as well, by the debounce or by
    // leaving the page: the service ends with the text the user left.
    void undoWhileSaving_data()
    {
        QTest::addColumn<bool>("leave");
        QTest::newRow("debounced") << false;
        QTest::newRow("leaving the page") << true;
    }

    void undoWhileSaving()
    {
        QFETCH(bool, leave);
        Section s;
        s.rig.delays = { 400 };
        s.model->setInstructions(QStringLiteral("Keep it short!"));
        s.rig.env.timers.advance(800);
        QVERIFY(s.rig.env.service.waitForRequests(1));
        s.model->setInstructions(QStringLiteral("Keep it short."));
        if (leave)
            s.model.reset();
        else
            s.rig.env.timers.advance(800);
        QVERIFY(s.rig.drain());
        QVERIFY(s.rig.drain());
        QCOMPARE(s.sentTexts(), (QStringList { "Keep it short!", "Keep it short." }));
        QCOMPARE(s.rig.env.settings.settings()->customInstructions, QStringLiteral("Keep it short."));
    }

    // The quit sends an edit still waiting for its debounce and waits for the reply; a reply
    // slower than the wait is logged as cut.
    void quitSendsTheWaitingEdit_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << 0 << true;
        QTest::newRow("slower than the wait") << 3000 << false;
    }

    void quitSendsTheWaitingEdit()
    {
        QFETCH(int, heldMs);
        QFETCH(bool, answered);
        Section s;
        s.rig.delays = { heldMs };
        LogCapture log;
        s.model->setInstructions(QStringLiteral("Be brief."));
        s.rig.env.timers.advance(300);
        QCOMPARE(s.rig.env.settings.flushForQuit(answered ? 10000 : 100), answered);
        QCOMPARE(s.sentTexts(), QStringList { "Be brief." });
        QCOMPARE(log.lines(QStringLiteral("api")).size(), answered ? 0 : 1);
        QVERIFY(s.rig.drain());
        QCOMPARE(s.rig.env.settings.settings()->customInstructions, QStringLiteral("Be brief."));
    }

    // Until the settings are there nothing is saved; when they arrive the text is taken.
    void notLoaded()
    {
        Section s(QStringLiteral("Stored."), false);
        QVERIFY(!s.model->loaded());
        QVERIFY(s.rig.env.service.waitForRequests(1)); // the load it started
        QTRY_VERIFY(s.model->loaded());
        QCOMPARE(s.model->instructions(), QStringLiteral("Stored."));

        StyleRig rig;
        rig.env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(503, QStringLiteral("down"), QStringLiteral("Sayvo is down.")));
        InstructionsModel model(rig.env.settings, rig.env.timers);
        model.load();
        QTRY_VERIFY(rig.env.settings.hasLoadError());
        QVERIFY(!model.loaded());
        model.setInstructions(QStringLiteral("typed while disabled"));
        // An idea or Clear changes nothing in the disabled editor.
        model.addIdea(InstructionsModel::ideas().at(0));
        QCOMPARE(model.instructions(), QStringLiteral("typed while disabled"));
        model.clear();
        QCOMPARE(model.instructions(), QStringLiteral("typed while disabled"));
        rig.env.timers.advance(800);
        QCOMPARE(model.statusKind(), int(StatusText::Idle));
        rig.env.settings.reload();
        QTRY_VERIFY(model.loaded());
        QCOMPARE(model.instructions(), QString());
        QVERIFY(rig.drain());
        QVERIFY(rig.puts().isEmpty());
    }
};

QTEST_MAIN(TestInstructionsModel)
#include "tst_instructionsmodel.moc"
