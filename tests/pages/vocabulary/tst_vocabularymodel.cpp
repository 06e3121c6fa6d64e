/*
 * Drives the vocabulary model without a window against a fake HTTP service, and compares the lists
 * sent by PUT, the list in the settings store and the rows the model shows. PageEnv joins the
 * parts: an edit on the model becomes a save in the store's queue, and the service's reply updates
 * the store and through it the rows. Delays and failures are matched to PUTs by index, so a test
 * sets them before the save they apply to. End results are read after drain(), and timed behaviour
 * moves when a test advances the fake timers.
 */
#include <QtTest>

#include "pages/common/SaveEnds.h"
#include "pages/vocabulary/VocabularyModel.h"
#include "service/SettingsSaveQueue.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>

namespace {

// A missing or non-array value gives an empty list, and an element that is not a string becomes an
// empty string instead of being skipped.
QStringList jsonWords(const QJsonValue &v)
{
    QStringList out;
    for (const auto &w : v.toArray())
        out << w.toString();
    return out;
}

RemoteSettings settingsOf(const QStringList &words, const QStringList &learned = {})
{
    RemoteSettings s;
    s.vocabulary = words;
    // With no learned words the field keeps its default and is not assigned an empty list.
    if (!learned.isEmpty())
        s.learnedVocabulary = learned;
    return s;
}

// Reads the words through rowCount() and data(), as a view would, so a comparison covers the
// model's rows and not just the store behind them.
QStringList rows(const VocabularyModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), VocabularyModel::WordRole).toString();
    return out;
}

// The page over the fake service: every PUT is answered with the list it sent (after the
// delays queued in delays, in order, else at once), or refused for the indexes in failing.
struct PageEnv
{
    // The model takes references into env and the tester watches the model, so this order of
    // declaration must stay. The tester checks the model's signals and indexes on each change and
    // reports a broken rule as a test failure.
    StoreEnv env;
    VocabularyModel model { env.settings, env.timers };
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::QtTest };
    QList<int> delays;
    QSet<int> failing;
    // Number of PUTs answered so far. The first has index 0, so failing = { 1 } refuses the second
    // save and delays = { 80 } holds back the first one alone.
    int served = 0;

    explicit PageEnv(const QStringList &words = { QStringLiteral("Sayvo") }, bool loaded = true)
    {
        // The handler captures this and reads delays and failing when a PUT arrives, so a test can
        // fill them after construction as long as it does so before the save.
        env.service.route("PUT", QStringLiteral("/v1/settings"), [this](const FakeService::Request &r) {
            const int index = served++;
            FakeService::Reply reply = failing.contains(index)
                ? FakeService::Reply::error(500, QStringLiteral("boom"), QStringLiteral("Could not save."))
                : FakeService::Reply::json(200,
                    StoreEnv::settingsJsonWithWords(jsonWords(r.json().value(QStringLiteral("vocabulary")))));
            // value() gives 0 for an index past the end of the list, so a save without an entry is
            // answered without delay.
            reply.delayMs = delays.value(index, 0);
            return reply;
        });
        if (loaded)
            env.settings.setSettings(settingsOf(words));
    }

    ~PageEnv() { drain(); }

    // Lets every save finish: nothing may be left waiting on the service when the stores go.
    bool drain()
    {
        // pending() counts saves not yet finished. Once it is 0, one more round of events delivers
        // what the last reply queued. The result is that of spinUntil(), which is why tests wrap
        // the call in QVERIFY.
        const bool done = StoreEnv::spinUntil([this] { return env.settings.saves().pending() == 0; });
        QCoreApplication::processEvents();
        return done;
    }

    // Lists in the order the service received them. Refused saves are included, since the requests
    // are recorded whatever the reply was.
    QList<QStringList> sentLists() const
    {
        QList<QStringList> out;
        for (const auto &r : env.service.requests("PUT", QStringLiteral("/v1/settings")))
            out << jsonWords(r.json().value(QStringLiteral("vocabulary")));
        return out;
    }
};

} // namespace

class TestVocabularyModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addWords_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("state"); // "loaded", "absent" (no settings), "loading"
        // An empty list here also means that addWords() must return false. fieldAfter then tells
        // two such cases apart: text without a word in it stays in the field, while a word the
        // list already has is cleared from it.
        QTest::addColumn<QStringList>("sent"); // the list sent; empty: nothing sent
        QTest::addColumn<QString>("fieldAfter");

        const QStringList sayvo { QStringLiteral("Sayvo") };
        // Puts the existing word in front, because a PUT carries the whole list: typing
        // "Kubernetes" must send { Sayvo, Kubernetes }.
        auto with = [&](std::initializer_list<QString> more) { return sayvo + QStringList(more); };
        QTest::newRow("one word") << sayvo << "Kubernetes"
                                  << "loaded" << with({ "Kubernetes" }) << "";
        QTest::newRow("several, trimmed, empties dropped")
            << sayvo << " mycrew ,, Kivan,\n Koramangala\t,"
            << "loaded" << with({ "mycrew", "Kivan", "Koramangala" }) << "";
        QTest::newRow("white space inside stays") << sayvo << "  New York "
                                                  << "loaded" << with({ "New York" }) << "";
        // The literal is broken before the "c" because a \x escape takes in every hex digit that
        // follows: joined up, \x8c and c would be read as one escape. The "e" in the case folding
        // row below is set apart for the same reason.
        QTest::newRow("only the ASCII comma separates") << sayvo
                                                        << QString::fromUtf8("a;b\xef\xbc\x8c"
                                                                             "c、d")
                                                        << "loaded"
                                                        << with({ QString::fromUtf8("a;b\xef\xbc\x8c"
                                                                                    "c、d") })
                                                        << "";
        QTest::newRow("only commas and spaces") << sayvo << " , ,\n,"
                                                << "loaded" << QStringList() << " , ,\n,";
        QTest::newRow("existing word in other case") << sayvo << "SAYVO"
                                                     << "loaded" << QStringList() << "";
        QTest::newRow("two pieces differing in case: the first wins") << sayvo << "kivan, Kivan, KIVAN"
                                                                      << "loaded" << with({ "kivan" }) << "";
        // The typed word differs in its first letter's case as well as in its accent's encoding,
        // so the row passes only if the comparison handles both at once.
        QTest::newRow("canonically equivalent forms are equal")
            << QStringList { QString::fromUtf8("Caf\xc3\xa9") } << QString::fromUtf8("cafe\xcc\x81")
            << "loaded" << QStringList() << "";
        // The two spellings have different lengths, six letters against seven, so comparing letter
        // by letter without regard to case would not find them equal.
        QTest::newRow("full case folding") << QStringList { QString::fromUtf8("Stra\xc3\x9f"
                                                                              "e") }
                                           << "STRASSE"
                                           << "loaded" << QStringList() << "";
        QTest::newRow("accents count")
            << QStringList { QStringLiteral("cafe") } << QString::fromUtf8("caf\xc3\xa9") << "loaded"
            << QStringList { QStringLiteral("cafe"), QString::fromUtf8("caf\xc3\xa9") } << "";
        QTest::newRow("width counts") << QStringList { QStringLiteral("ABC") }
                                      << QString::fromUtf8("\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3") << "loaded"
                                      << QStringList { QStringLiteral("ABC"),
                                             QString::fromUtf8("\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3") }
                                      << "";
        QTest::newRow("into an empty list") << QStringList() << "Ana"
                                            << "loaded" << QStringList { "Ana" } << "";
        QTest::newRow("pieces into an empty list") << QStringList() << "Kubernetes, , Kivan,"
                                                   << "loaded" << QStringList { "Kubernetes", "Kivan" } << "";
        QTest::newRow("one form of three") << QStringList() << "Apple, APPLE, apple"
                                           << "loaded" << QStringList { "Apple" } << "";
        QTest::newRow("accents count in names")
            << QStringList { "Sao Paulo" } << QString::fromUtf8("S\xc3\xa3o Paulo") << "loaded"
            << QStringList { "Sao Paulo", QString::fromUtf8("S\xc3\xa3o Paulo") } << "";
        QTest::newRow("settings absent") << sayvo << "Kivan"
                                         << "absent" << QStringList() << "Kivan";
        QTest::newRow("Return while loading") << sayvo << "Kivan"
                                              << "loading" << QStringList() << "Kivan";
    }

    void addWords()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, typed);
        QFETCH(QString, state);
        QFETCH(QStringList, sent);
        QFETCH(QString, fieldAfter);
        // Only the "loaded" rows start with settings in the store; "absent" and "loading" both
        // begin without any.
        PageEnv p(existing, state == u"loaded");
        if (state == u"loading") {
            FakeService::Reply slow
                = FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords(existing));
            // The delay holds the reply back, and waiting for the request makes sure the load has
            // really begun, so the word below is typed and added in the middle of it.
            slow.delayMs = 50;
            p.env.service.queue("GET", QStringLiteral("/v1/settings"), slow);
            p.model.loadIfNeeded();
            QVERIFY(p.env.service.waitForRequests(1));
        }
        QVERIFY(!p.model.canAdd()); // nothing typed
        p.model.setNewWord(typed);
        // canAdd() does not promise that something will be sent. For " , ,\n," it is true, as the
        // settings are loaded and the field is not empty, yet addWords() returns false.
        QCOMPARE(p.model.canAdd(), state == u"loaded");

        QCOMPARE(p.model.addWords(), !sent.isEmpty());
        QCOMPARE(p.model.newWord(), fieldAfter);
        QVERIFY(p.drain());
        // The GET is not a save, so drain() does not wait for it. The rows can equal the existing
        // list only after its reply has come in.
        if (state == u"loading")
            QVERIFY(StoreEnv::spinUntil([&] { return p.model.isLoaded(); }));

        const auto puts = p.env.service.requests("PUT", QStringLiteral("/v1/settings"));
        if (sent.isEmpty()) {
            QVERIFY(puts.isEmpty());
            QCOMPARE(rows(p.model), state == u"absent" ? QStringList() : existing);
            QCOMPARE(p.model.statusKind(), int(StatusText::Idle));
            return;
        }
        QCOMPARE(puts.size(), 1);
        // The update carries the vocabulary alone.
        QCOMPARE(puts[0].json().keys(), QStringList { QStringLiteral("vocabulary") });
        QCOMPARE(jsonWords(puts[0].json().value(QStringLiteral("vocabulary"))), sent);
        QCOMPARE(p.env.settings.settings()->vocabulary, sent);
        QCOMPARE(rows(p.model), sent);
        QCOMPARE(p.model.statusKind(), int(StatusText::Saved));
    }

    // Two changes while the first one's reply is still coming: the second builds on the
    // first, the service gets them in order, and both are in the store at the end.
    void overlappingChanges_data()
    {
        QTest::addColumn<QString>("second"); // "+word" adds, "-word" removes
        QTest::addColumn<QList<QStringList>>("sent");
        // Each row lists the complete PUT bodies. In "-Sayvo" the second body is { A }: the
        // removal starts from { Sayvo, A }, the list still being saved, and not from the stored {
        // Sayvo }, which would have lost A.
        QTest::newRow("add then add")
            << "+B" << QList<QStringList> { { "Sayvo", "A" }, { "Sayvo", "A", "B" } };
        QTest::newRow("add then remove another")
            << "-Sayvo" << QList<QStringList> { { "Sayvo", "A" }, { "A" } };
        QTest::newRow("add then remove the word being added")
            << "-A" << QList<QStringList> { { "Sayvo", "A" }, { "Sayvo" } };
        // The word being added counts as present already, so "a" matches the waiting "A" and no
        // second PUT goes out.
        QTest::newRow("add then add the same in other case")
            << "+a" << QList<QStringList> { { "Sayvo", "A" } };
    }

    void overlappingChanges()
    {
        QFETCH(QString, second);
        QFETCH(QList<QStringList>, sent);
        PageEnv p;
        // Holds the first reply back for 80 ms, which leaves room for the second change before it
        // arrives.
        p.delays = { 80 };
        QSignalSpy resets(&p.model, &QAbstractItemModel::modelReset);
        p.model.setNewWord(QStringLiteral("A"));
        QVERIFY(p.model.addWords());
        QVERIFY(p.env.service.waitForRequests(1));
        QCOMPARE(rows(p.model), QStringList { QStringLiteral("Sayvo") }); // the chips wait for the reply
        if (second.startsWith(u'+')) {
            p.model.setNewWord(second.mid(1));
            // The result is not checked here, because it differs by row: adding "a" is refused
            // while adding "B" is not.
            p.model.addWords();
        } else {
            p.model.removeWord(second.mid(1));
        }
        QVERIFY(p.drain());
        QCOMPARE(p.sentLists(), sent);
        QCOMPARE(p.env.settings.settings()->vocabulary, sent.last());
        QCOMPARE(rows(p.model), sent.last());
        // No reset means the rows were changed one by one, so a view keeps the chips it has.
        QCOMPARE(resets.size(), 0);
    }

    void removeWord()
    {
        // The list goes straight into the store, so it can hold a repeated word and two that
        // differ only in case, which addWords() would not let in.
        PageEnv p({ "Ana", "ana", "Bo", "Ana" });
        p.model.removeWord(QStringLiteral("Ana")); // exact matches only, every one
        p.model.removeWord(QStringLiteral("nobody")); // saved all the same
        QVERIFY(p.drain());
        QCOMPARE(p.sentLists(), (QList<QStringList> { { "ana", "Bo" }, { "ana", "Bo" } }));
        QCOMPARE(rows(p.model), (QStringList { "ana", "Bo" }));
    }

    void failedSave_data()
    {
        QTest::addColumn<QString>("typedMeanwhile");
        QTest::addColumn<QString>("fieldAfter");
        QTest::newRow("field still empty: the words come back") << ""
                                                                << "Kivan, Bo";
        QTest::newRow("something new typed: kept") << "Ana"
                                                   << "Ana";
    }

    void failedSave()
    {
        QFETCH(QString, typedMeanwhile);
        QFETCH(QString, fieldAfter);
        PageEnv p;
        p.failing = { 0 };
        // Keeps the refusal away long enough to see the Saving state and the emptied field, and to
        // type something in the meantime.
        p.delays = { 40 };
        p.model.setNewWord(QStringLiteral("Kivan, Bo"));
        QVERIFY(p.model.addWords());
        QCOMPARE(p.model.statusKind(), int(StatusText::Saving));
        QCOMPARE(p.model.newWord(), QString());
        // In the first row this sets an empty text again, so the field is still empty when the
        // failure arrives and takes back the whole text as typed, comma included. In the second,
        // "Ana" is there and must not be overwritten.
        p.model.setNewWord(typedMeanwhile);
        QVERIFY(p.drain());
        QCOMPARE(p.model.statusKind(), int(StatusText::Failed));
        QCOMPARE(p.model.statusMessage(), QStringLiteral("Could not save."));
        QCOMPARE(p.model.newWord(), fieldAfter);
        QCOMPARE(rows(p.model), QStringList { QStringLiteral("Sayvo") });
        QCOMPARE(p.env.settings.settings()->vocabulary, QStringList { QStringLiteral("Sayvo") });
        // The failure stays until the next save starts.
        p.env.timers.advance(10'000);
        QCOMPARE(p.model.statusKind(), int(StatusText::Failed));
    }

    // An added word's save through every end: a failure always reads as one and gives the
    // word back; a reply after a sign-out stays out of the cleared store.
    void saveEnds_data() { SaveEnds::addRows(); }

    void saveEnds()
    {
        QFETCH(SaveEnd, end);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, stored);
        PageEnv p;
        p.delays = { SaveEnds::heldMs };
        // The reply for this way of ending has to be in the queue before addWords() sends the PUT;
        // finish() then carries the save through to its end.
        SaveEnds::queueReply(p.env, end);
        p.model.setNewWord(QStringLiteral("Kivan"));
        QVERIFY(p.model.addWords());
        SaveEnds::finish(p.env, end);
        QCOMPARE(p.model.statusKind(), status);
        if (status == int(StatusText::Failed)) {
            QCOMPARE(p.model.statusMessage(), message);
            QCOMPARE(p.model.newWord(), QStringLiteral("Kivan"));
        } else {
            QCOMPARE(p.model.newWord(), QString());
        }
        const auto &settings = p.env.settings.settings();
        // Signing out empties the store, so settings holds no value in that case and must not be
        // dereferenced. In the others the word is in the list only if the save was stored.
        if (end == SaveEnd::AfterSignOut)
            QVERIFY(!settings);
        else
            QCOMPARE(settings->vocabulary,
                stored ? (QStringList { "Sayvo", "Kivan" }) : QStringList { QStringLiteral("Sayvo") });
    }

    // A failed save followed by one that carries its words: the words were saved, so they do
    // not come back into the field.
    void failedThenCarriedByTheNext()
    {
        PageEnv p;
        // Save 0, { Sayvo, Kivan }, is refused after 200 ms. Save 1 is made before that and
        // already holds Kivan, so when it succeeds nothing is lost, the field stays empty and the
        // status ends as Saved.
        p.failing = { 0 };
        p.delays = { 200 };
        p.model.setNewWord(QStringLiteral("Kivan"));
        QVERIFY(p.model.addWords());
        QVERIFY(p.env.service.waitForRequests(1));
        p.model.setNewWord(QStringLiteral("Bo"));
        QVERIFY(p.model.addWords());
        QVERIFY(p.drain());
        QCOMPARE(p.sentLists(), (QList<QStringList> { { "Sayvo", "Kivan" }, { "Sayvo", "Kivan", "Bo" } }));
        QCOMPARE(p.env.settings.settings()->vocabulary, (QStringList { "Sayvo", "Kivan", "Bo" }));
        QCOMPARE(p.model.newWord(), QString());
        QCOMPARE(p.model.statusKind(), int(StatusText::Saved));
    }

    void countAndLearnedMarks()
    {
        PageEnv p({}, false);
        QCOMPARE(p.model.countText(), QString());
        QVERIFY(!p.model.hasLearned());
        p.env.settings.setSettings(settingsOf({}));
        QCOMPARE(p.model.countText(), QString()); // an empty list shows no count
        p.env.settings.setSettings(settingsOf({ "Ana" }));
        QCOMPARE(p.model.countText(), QStringLiteral("1 word"));
        QVERIFY(!p.model.hasLearned());
        QSignalSpy changed(&p.model, &QAbstractItemModel::dataChanged);
        // "Gone" is learned but not in the vocabulary, so it gets no row and no mark; hasLearned()
        // is true because of "Kivan". "kivan" differs in case and stays unmarked.
        p.env.settings.setSettings(settingsOf({ "Ana", "Kivan", "kivan" }, { "Kivan", "Gone" }));
        QCOMPARE(p.model.countText(), QStringLiteral("3 words"));
        QVERIFY(p.model.hasLearned());
        QList<bool> marks;
        for (int i = 0; i < p.model.rowCount(); ++i)
            marks << p.model.data(p.model.index(i), VocabularyModel::LearnedRole).toBool();
        QCOMPARE(marks, (QList<bool> { false, true, false })); // exact matches only
        // The two new words arrive as inserted rows; the new learned list adds a single
        // dataChanged and not one for each row.
        QCOMPARE(changed.size(), 1);
        p.env.settings.clear();
        QCOMPARE(p.model.rowCount(), 0);
        QCOMPARE(p.model.countText(), QString());
    }

    // "Saved" lasts 2 s, and then goes back to idle only if nothing changed it meanwhile.
    void savedReturnsToIdle_data()
    {
        QTest::addColumn<bool>("secondFails"); // a second save, refused, made after 1 s
        QTest::newRow("alone") << false;
        QTest::newRow("a failure meanwhile") << true;
    }

    void savedReturnsToIdle()
    {
        QFETCH(bool, secondFails);
        PageEnv p;
        // Index 1 is the removal further down. When that is not made, there is no second PUT and
        // the entry has no effect.
        p.failing = { 1 };
        p.model.setNewWord(QStringLiteral("A"));
        p.model.addWords();
        QVERIFY(p.drain());
        QCOMPARE(p.model.statusKind(), int(StatusText::Saved));
        p.env.timers.advance(1000);
        if (secondFails) {
            p.model.removeWord(QStringLiteral("A"));
            QVERIFY(p.drain());
            QCOMPARE(p.model.statusKind(), int(StatusText::Failed));
        }
        // The fake clock now stands at 1999 ms after the save, one short of the limit, so "Saved"
        // must still show. The last millisecond makes it 2000 and the status goes idle, unless a
        // failure has replaced it: the first save's timer must leave that alone.
        p.env.timers.advance(999);
        QCOMPARE(p.model.statusKind(), int(secondFails ? StatusText::Failed : StatusText::Saved));
        p.env.timers.advance(1);
        QCOMPARE(p.model.statusKind(), int(secondFails ? StatusText::Failed : StatusText::Idle));
    }

    // One added word is one inserted row; the chips already shown stay.
    void rowsChangeByInsertAndRemove()
    {
        PageEnv p({ "A", "B", "C" });
        QSignalSpy inserted(&p.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&p.model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&p.model, &QAbstractItemModel::modelReset);
        p.env.settings.setSettings(settingsOf({ "A", "B", "C", "D" }));
        QCOMPARE(inserted.size(), 1);
        // The arguments of rowsInserted and rowsRemoved are parent, first and last, so entries 1
        // and 2 give the range: D goes in as row 3 alone, and later B goes out as row 1 alone.
        QCOMPARE(inserted[0][1].toInt(), 3);
        QCOMPARE(inserted[0][2].toInt(), 3);
        p.env.settings.setSettings(settingsOf({ "A", "C", "D" }));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][1].toInt(), 1);
        QCOMPARE(removed[0][2].toInt(), 1);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(rows(p.model), (QStringList { "A", "C", "D" }));
    }

    void loadFailureAndRetry()
    {
        PageEnv p({}, false);
        // Queued replies are used in order: the first load gets the error and the retry gets the
        // list.
        p.env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(500, QStringLiteral("x"), QStringLiteral("Settings are down.")));
        p.env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ "Ana" })));
        p.model.loadIfNeeded();
        QVERIFY(StoreEnv::spinUntil([&] { return p.model.hasLoadError(); }));
        QCOMPARE(p.model.loadError(), QStringLiteral("Settings are down."));
        p.model.retryLoad();
        QVERIFY(StoreEnv::spinUntil([&] { return p.model.isLoaded(); }));
        QCOMPARE(rows(p.model), QStringList { QStringLiteral("Ana") });
        p.model.loadIfNeeded(); // loaded: nothing fetched
        // Gives a request sent by mistake the chance to reach the service before the count. The
        // two expected are the failed load and the retry.
        QCoreApplication::processEvents();
        QCOMPARE(p.env.service.requests("GET", QStringLiteral("/v1/settings")).size(), 2);
    }
};

// The model needs an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestVocabularyModel)
#include "tst_vocabularymodel.moc"
