/*
 * Checks what the notes list shows and asks for as pages, edits, polls and failures arrive in
 * different orders. Most tests use a NotesRig: they route replies, open the model, act on it, let
 * the requests settle, then compare ids, roles and the requests the service saw. Time is manual.
 * The rig's own advance is used where the answers should be in afterwards, and advancing
 * env.timers directly where a request must still be out. The tests of titles, durations, bodies
 * and the play button need no model and call NoteTexts on a note built by hand.
 */
#include <QtTest>

#include "NotesRig.h"
#include "pages/notes/NoteTexts.h"

using Reply = FakeService::Reply;
using Connection = RecorderState::Connection;

// The Notes page's model: paging, the list edits by id, the poll of the notes in
// transcription, delete, rename, the banner, the content state and the rows' texts, against
// the fake service on manual time.
class TestNotesModel : public QObject
{
    Q_OBJECT

    static RemoteNote plain(const QString &status, std::optional<QString> title = std::nullopt,
        std::optional<QString> transcript = std::nullopt, std::optional<QString> error = std::nullopt,
        std::optional<qint64> audioBytes = std::nullopt)
    {
        // Optional fields stay unset unless given, since the texts treat a missing size, title or
        // transcript as a case of its own.
        RemoteNote n;
        n.id = QStringLiteral("n");
        n.status = status;
        n.title = std::move(title);
        n.transcript = std::move(transcript);
        n.error = std::move(error);
        n.audioBytes = audioBytes;
        return n;
    }
    static QStringList idsOf(const QList<FakeService::Request> &requests)
    {
        // Splitting /v1/notes/p at the slashes gives an empty part, v1, notes and p, so part 3
        // onwards is the id. A request for a page of the list gives an empty string.
        QStringList list;
        for (const auto &r : requests)
            list.append(r.path.section(QLatin1Char('/'), 3));
        return list;
    }
    static int pollRequests(NotesRig &rig)
    {
        // Counts GETs below the list's path. The added slash leaves out the list itself, but an
        // audio path under a note would count too, so this suits tests that play nothing.
        int n = 0;
        for (const auto &r : rig.env.service.requests())
            n += r.method == "GET" && r.path.startsWith(NotesRig::notesPath + QLatin1Char('/')) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    // Runs once before the tests. The expected texts are in US English, and the default locale
    // only reaches QLocale objects made after this call.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // ---- Paging

    void paging_data()
    {
        QTest::addColumn<QStringList>("older");
        QTest::addColumn<QString>("olderCursor");
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("hasMore");
        // The earlier page repeats c, which is already listed, and holds e twice. Only e and d are
        // new, and they are added in the order the page gave them.
        QTest::newRow("repeated notes are skipped, page order kept")
            << QStringList { "c", "e", "d", "e" } << "p3" << false << QStringList { "a", "b", "c", "e", "d" }
            << true;
        QTest::newRow("no cursor ends paging")
            << QStringList { "d" } << "" << false << QStringList { "a", "b", "c", "d" } << false;
        // The cursor is kept after a failure, so hasMore stays true and the same page can be asked
        // for again.
        QTest::newRow("a failure changes nothing")
            << QStringList {} << "" << true << QStringList { "a", "b", "c" } << true;
    }
    void paging()
    {
        QFETCH(QStringList, older);
        QFETCH(QString, olderCursor);
        QFETCH(bool, olderFails);
        QFETCH(QStringList, listed);
        QFETCH(bool, hasMore);

        NotesRig rig;
        rig.routePage(rig.notes({ "a", "b", "c" }), QStringLiteral("2026-03-10T10:00:00.000Z"));
        // In the failing row no reply is set for the cursor, so the request for the earlier page
        // goes wrong while the first page still loads.
        if (!olderFails)
            rig.routeOlder(QStringLiteral("2026-03-10T10:00:00.000Z"), rig.notes(older), olderCursor);
        NotesModel &model = rig.open();
        QCOMPARE(model.contentState(), int(NotesModel::List));
        model.showEarlier();
        // The loading state is set within the call, which is what lets the second press below be
        // ignored.
        QVERIFY(model.loads()->isLoading());
        model.showEarlier(); // ignored while a load runs
        rig.settle();

        QCOMPARE(rig.ids(), listed);
        QCOMPARE(model.rowCount(), listed.size());
        QCOMPARE(model.loads()->hasMore(), hasMore);
        // A failed earlier page is not reported as a load error, which belongs to loading the
        // first page.
        QVERIFY(!model.loads()->hasLoadError());
        const auto pages = rig.env.service.requests("GET", NotesRig::notesPath);
        // The first page and one earlier page: the press made during the load sent nothing.
        QCOMPARE(pages.size(), 2);
        // Decoded fully so that the cursor compares as plain text, whichever of its characters
        // were escaped in the URL.
        QCOMPARE(pages[1].query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded),
            QStringLiteral("2026-03-10T10:00:00.000Z"));
    }

    void lastPageHasNoShowEarlier()
    {
        NotesRig rig;
        // An empty cursor marks the last page. Without one there is nothing to ask for, so
        // showEarlier sends no request.
        rig.routePage(rig.notes({ "a" }), {});
        NotesModel &model = rig.open();
        QVERIFY(!model.loads()->hasMore());
        model.showEarlier();
        rig.settle();
        QCOMPARE(rig.env.service.requests("GET", NotesRig::notesPath).size(), 1);
    }

    void earlierPageAfterAReloadIsDropped()
    {
        // A failed delete reloads the first page while an earlier page is on its way: the
        // earlier page belongs to the list that reload replaced.
        NotesRig rig;
        rig.routePage(rig.notes({ "a", "b" }), QStringLiteral("old"));
        // The 400 ms keep this page out until the delete has failed and the reload has been
        // answered. Without the delay x and y would arrive first and the case would not arise.
        rig.routeOlder(QStringLiteral("old"), rig.notes({ "x", "y" }), QStringLiteral("older-still"), 400);
        rig.env.service.route("DELETE", NotesRig::notePath("a"), Reply::error(500, "x", "down"));
        NotesModel &model = rig.open();
        model.showEarlier();
        // Set only after the page has opened, so that the reload and not the first load gets the
        // fresh cursor.
        rig.routePage(rig.notes({ "a", "b" }), QStringLiteral("fresh"));
        model.deleteNote(QStringLiteral("a"));
        // The row goes before the service has answered. The failure then brings it back through
        // the reload.
        QCOMPARE(rig.ids(), (QStringList { "b" }));
        rig.settle();
        // Neither x nor y is here: the late page was dropped rather than added to the new list,
        // and its cursor was not taken over either.
        QCOMPARE(rig.ids(), (QStringList { "a", "b" }));
        QVERIFY(model.loads()->hasMore());
        model.showEarlier(); // asks with the fresh cursor
        rig.settle();
        const auto pages = rig.env.service.requests("GET", NotesRig::notesPath);
        QCOMPARE(pages.last().query.queryItemValue(QStringLiteral("before")), QStringLiteral("fresh"));
    }

    void tryAgainLoadsAndTheLastAnswerWins()
    {
        NotesRig rig;
        rig.failFirstPage(QStringLiteral("The service is down."));
        NotesModel &model = rig.open();
        QCOMPARE(model.contentState(), int(NotesModel::ErrorBlock));
        QCOMPARE(model.loads()->loadError(), QStringLiteral("The service is down."));

        rig.routePage(rig.notes({ "old" }), {}, 300);
        model.load();
        // The first retry must be at the service before the route changes, or both would be
        // answered with the new list.
        rig.env.service.waitForRequests(2);
        rig.routePage(rig.notes({ "new" }), {});
        // Unlike showEarlier, load is not ignored while another load runs, so two are out at the
        // same time.
        model.load();
        // The error block stays while the loads run.
        QCOMPARE(model.contentState(), int(NotesModel::ErrorBlock));
        // The undelayed answer comes first and is shown. The older request's answer follows at
        // about 300 ms and replaces it.
        QVERIFY(StoreEnv::spinUntil([&] { return rig.ids() == QStringList { "new" }; }));
        rig.settle();
        QCOMPARE(rig.ids(), (QStringList { "old" })); // the later answer wins
        QVERIFY(!model.loads()->hasLoadError());
    }

    // ---- List edits

    void insertNote_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<QStringList>("listed");
        // Listed: a (1 min ago), b (2 min), c (3 min).
        QTest::newRow("newest goes first") << "n" << 0 << QStringList { "n", "a", "b", "c" };
        QTest::newRow("between") << "n" << 2
                                 << QStringList { "a", "b", "n", "c" }; // same instant as b: after it
        QTest::newRow("older than every one goes last") << "n" << 30 << QStringList { "a", "b", "c", "n" };
        // With a time of now this note would sort to the top, but a known id keeps its place in
        // the list.
        QTest::newRow("same id replaced in place") << "b" << 0 << QStringList { "a", "b", "c" };
    }
    void insertNote()
    {
        QFETCH(QString, id);
        QFETCH(int, minutesAgo);
        QFETCH(QStringList, listed);
        NotesRig rig;
        rig.routePage(rig.notes({ "a", "b", "c" }), {});
        NotesModel &model = rig.open();
        // Expanded beforehand to see whether the state follows the note b. In three rows another
        // note is inserted around it, and in the last b itself is replaced.
        model.toggleExpanded(QStringLiteral("b"));
        RemoteNote added = rig.note(id, rig.env.clock.now().addSecs(-60 * minutesAgo));
        added.title = QStringLiteral("Added");
        rig.env.events.postNoteAdded(QVariant::fromValue(added));
        // The event carries a QVariant, which can hold something other than a note. Such a value
        // is ignored, and the list compared below has to be free of it.
        rig.env.events.postNoteAdded(QVariant::fromValue(QStringLiteral("not a note")));
        QCOMPARE(rig.ids(), listed);
        QCOMPARE(rig.role(rig.rowOf(id), NotesModel::TitleRole).toString(), QStringLiteral("Added"));
        // A replaced note keeps its row's state.
        QVERIFY(rig.role(rig.rowOf("b"), NotesModel::ExpandedRole).toBool());
    }

    void dayGroupsSplitAtLocalMidnight()
    {
        NotesRig rig(QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone("America/New_York")));
        // Local and UTC days differ here. New York is 4 hours behind UTC on these dates, so a is
        // at 04:01 UTC and b at 03:59 UTC, both on March 10, while c is at 12:00 UTC on March 9.
        // Splitting by UTC would put a and b together. By local time a stands alone and b and c
        // share March 9.
        rig.routePage({ rig.note("a", rig.local(3, 10, 0, 1)), rig.note("b", rig.local(3, 9, 23, 59)),
                          rig.note("c", rig.local(3, 9, 8, 0)) },
            {});
        NotesModel &model = rig.open();
        QCOMPARE(model.rowCount(), 3);
        const auto col = [&](int role) {
            QList<bool> list;
            for (int i = 0; i < 3; ++i)
                list.append(rig.role(i, role).toBool());
            return list;
        };
        // A note alone on its day both starts and ends it, as a does. Of the two on March 9, b
        // starts the day and c ends it.
        QCOMPARE(col(NotesModel::StartsDayRole), (QList<bool> { true, true, false }));
        QCOMPARE(col(NotesModel::EndsDayRole), (QList<bool> { true, false, true }));
        QCOMPARE(rig.role(0, NotesModel::DayLabelRole).toString(), QStringLiteral("Today"));
        QCOMPARE(rig.role(1, NotesModel::DayLabelRole).toString(), QStringLiteral("Yesterday"));
    }

    // ---- The poll

    void pollAsksEvery3sUntilTranscribed()
    {
        NotesRig rig;
        QList<RemoteNote> listed = rig.notes({ "p", "d" });
        listed[0].status = QStringLiteral("processing");
        // The rig's notes come with a text, which a note still in transcription would not have.
        listed[0].transcript.reset();
        rig.routePage(listed, {});
        rig.env.service.route("GET", NotesRig::notePath("p"), NotesRig::noteReply(listed[0]));
        NotesModel &model = rig.open();
        model.toggleExpanded(QStringLiteral("p"));
        QVERIFY(model.anyProcessing());
        QCOMPARE(pollRequests(rig), 0);
        // The first question comes a full 3 s after the page has loaded, so nothing is asked at
        // 2999 ms and one request goes out at 3000 ms.
        rig.advance(2999);
        QCOMPARE(pollRequests(rig), 0);
        rig.advance(1);
        QCOMPARE(pollRequests(rig), 1);
        rig.advance(3000);
        QCOMPARE(pollRequests(rig), 2);

        // A failed answer is asked again after 3 s.
        rig.env.service.queue("GET", NotesRig::notePath("p"), Reply::error(500, "x", "down"));
        rig.advance(3000);
        QCOMPARE(pollRequests(rig), 3);
        // A failed question leaves the row as it was, still transcribing, and does not end the
        // poll.
        QCOMPARE(rig.role(0, NotesModel::BodyKindRole).toInt(), int(NotesModel::Transcribing));

        RemoteNote done = listed[0];
        done.status = QStringLiteral("done");
        done.transcript = QStringLiteral("Now it is text.");
        // From here the service reports the note as done, which the fourth question picks up.
        rig.env.service.route("GET", NotesRig::notePath("p"), NotesRig::noteReply(done));
        rig.advance(3000);
        QCOMPARE(pollRequests(rig), 4);
        QCOMPARE(rig.role(0, NotesModel::BodyTextRole).toString(), QStringLiteral("Now it is text."));
        QVERIFY(rig.role(0, NotesModel::ExpandedRole).toBool()); // row state kept
        QVERIFY(!model.anyProcessing());
        // Enough time for ten more questions. The count stays at 4 because no listed note is
        // processing any longer.
        rig.advance(30000);
        QCOMPARE(pollRequests(rig), 4);
    }

    void noPollWithoutProcessingNotes()
    {
        NotesRig rig;
        rig.routePage(rig.notes({ "a", "b" }), {});
        rig.open();
        // Ten poll intervals pass without a question when each listed note is already transcribed.
        rig.advance(30000);
        QCOMPARE(pollRequests(rig), 0);
    }

    void pollAsksOneNoteAtATime()
    {
        NotesRig rig;
        QList<RemoteNote> listed = rig.notes({ "p1", "d", "p2", "p3" }, QStringLiteral("processing"));
        // A finished note between the processing ones shows that the pass skips it and goes on to
        // the next.
        listed[1].status = QStringLiteral("done");
        rig.routePage(listed, {});
        // Each request notes which answers the list already holds when it arrives.
        QStringList seen;
        // The handlers run as a request arrives, so the model's notes at that moment show which
        // answers were already applied. An entry p2:p1 means that p1 had its text when p2 was
        // asked for. Each handler copies its own note, and the 30 ms delay would show an overlap
        // as an entry with too few ids after the colon.
        for (const RemoteNote &n : listed) {
            rig.env.service.route(
                "GET", NotesRig::notePath(n.id), [&rig, &seen, n](const FakeService::Request &) {
                    QStringList applied;
                    for (const RemoteNote &listedNote : rig.model->notes())
                        if (listedNote.transcript == QStringLiteral("fetched"))
                            applied.append(listedNote.id);
                    seen.append(n.id + QLatin1Char(':') + applied.join(QLatin1Char(',')));
                    RemoteNote done = n;
                    done.status = QStringLiteral("done");
                    done.transcript = QStringLiteral("fetched");
                    return NotesRig::noteReply(done, 30);
                });
        }
        NotesModel &model = rig.open();
        // One interval is enough for all three notes: the pass goes from one answer straight to
        // the next question, without waiting 3 s in between.
        rig.advance(3000);
        // In list order, only the processing ones, each after the answer before it.
        QCOMPARE(seen, (QStringList { "p1:", "p2:p1", "p3:p1,p2" }));
        QVERIFY(!model.anyProcessing());
        rig.advance(30000);
        QCOMPARE(pollRequests(rig), 3);
    }

    void pollKeepsOneRequestOutWhenItRestarts()
    {
        // The poll restarts when the notes stop and start processing again; the old pass's
        // request still out must not overlap a new pass's.
        NotesRig rig;
        QList<RemoteNote> listed = rig.notes({ "p", "q" }, QStringLiteral("processing"));
        rig.routePage(listed, {});
        // Slow answers keep the request for p out while the list changes and the next poll comes
        // due.
        rig.env.service.route("GET", NotesRig::notePath("p"), NotesRig::noteReply(listed[0], 300));
        rig.env.service.route("GET", NotesRig::notePath("q"), NotesRig::noteReply(listed[1], 300));
        NotesModel &model = rig.open();
        // Only the timers move here. The answer to p has to stay out for the steps that follow.
        rig.env.timers.advance(3000);
        QVERIFY(rig.env.service.waitForRequests(2)); // the page and p
        // Both leave the list and a new processing note comes: a new poll.
        model.removeNote(QStringLiteral("p"));
        model.removeNote(QStringLiteral("q"));
        QVERIFY(!model.anyProcessing());
        RemoteNote r = rig.note(QStringLiteral("r"), rig.env.clock.now(), QStringLiteral("processing"));
        rig.env.service.route("GET", NotesRig::notePath("r"), NotesRig::noteReply(r));
        model.insertNote(r);
        QVERIFY(model.anyProcessing());
        rig.env.timers.advance(3000); // the new poll's time comes while p is still out
        rig.settle();
        // p's answer for a note no longer listed changed nothing; q was never asked.
        QCOMPARE(rig.ids(), (QStringList { "r" }));
        // Skips the first request, which was for the page. The old pass would have gone on to q,
        // but q had left the list. The new poll still gets to r after p's answer, so its turn is
        // put off and not lost.
        QCOMPARE(idsOf(rig.env.service.requests()).mid(1), (QStringList { "p", "r" }));
    }

    void pollStopsWithThePage()
    {
        NotesRig rig;
        QList<RemoteNote> listed = rig.notes({ "p" }, QStringLiteral("processing"));
        rig.routePage(listed, {});
        rig.env.service.route("GET", NotesRig::notePath("p"), NotesRig::noteReply(listed[0], 100));
        rig.open();
        rig.env.timers.advance(3000);
        QVERIFY(rig.env.service.waitForRequests(2));
        // The answer is due after 100 ms and so comes in during the 200 ms wait, when there is no
        // model left to take it. The 30 s after that would hold ten more polls if a timer had
        // outlived the page.
        rig.model.reset(); // the page goes while its request is out
        QTest::qWait(200);
        rig.env.timers.advance(30000);
        QTest::qWait(50);
        QCOMPARE(pollRequests(rig), 1);
    }

    void pollAnswerForADeletedNoteIsIgnored()
    {
        NotesRig rig;
        QList<RemoteNote> listed = rig.notes({ "p", "d" }, QStringLiteral("processing"));
        listed[1].status = QStringLiteral("done");
        rig.routePage(listed, {});
        RemoteNote done = listed[0];
        done.status = QStringLiteral("done");
        // The 200 ms leave room for the delete to be made while the question is out.
        rig.env.service.route("GET", NotesRig::notePath("p"), NotesRig::noteReply(done, 200));
        rig.env.service.route("DELETE", NotesRig::notePath("p"), Reply::json(204, {}));
        NotesModel &model = rig.open();
        rig.env.timers.advance(3000);
        QVERIFY(rig.env.service.waitForRequests(2));
        model.deleteNote(QStringLiteral("p"));
        rig.settle();
        // The answer for p arrives after its row has gone. It may update a listed note but must
        // not add one, or the deleted note would come back.
        QCOMPARE(rig.ids(), (QStringList { "d" }));
    }

    // ---- Delete and rename

    void deleteNote_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("after");
        // After a success the earlier page stays loaded, so z is still listed. After a failure the
        // list starts again from the first page: a is back and z is gone until it is asked for
        // again.
        QTest::newRow("deleted") << false << QStringList { "b", "z" };
        QTest::newRow("failure reloads the first page") << true << QStringList { "a", "b" };
    }
    void deleteNote()
    {
        QFETCH(bool, fails);
        QFETCH(QStringList, after);
        NotesRig rig;
        rig.routePage(rig.notes({ "a", "b" }), QStringLiteral("p2"));
        rig.routeOlder(QStringLiteral("p2"), rig.notes({ "z" }), {});
        Reply reply = fails ? Reply::error(500, "x", "down") : Reply::json(204, {});
        // The delay keeps the delete unanswered while the checks right after deleteNote run.
        reply.delayMs = 100;
        rig.env.service.route("DELETE", NotesRig::notePath("a"), reply);
        rig.env.service.route("GET", NotesRig::audioPath("a"), NotesRig::audioReply("audio"));
        NotesModel &model = rig.open();
        model.showEarlier();
        rig.settle();
        QCOMPARE(rig.ids(), (QStringList { "a", "b", "z" }));
        // Playing the note first puts its audio into the cache, so the last check has a file to
        // find or to miss.
        model.togglePlayback(QStringLiteral("a"));
        rig.settle();
        QVERIFY(StoreEnv::spinUntil([&] { return model.player()->playingId() == u"a"; }));

        model.deleteNote(QStringLiteral("a"));
        // Gone at once, and its playback with it.
        QCOMPARE(rig.ids(), (QStringList { "b", "z" }));
        QCOMPARE(model.player()->playingId(), QString());
        // The player is stopped in the same call that removes the row, before it is known whether
        // the delete will succeed.
        QCOMPARE(rig.audio.made.last()->stops, 1);
        rig.settle();
        QCOMPARE(rig.ids(), after);
        // The first page and the earlier page make 2. A failed delete adds the reload as the
        // third.
        QCOMPARE(rig.env.service.requests("GET", NotesRig::notesPath).size(), fails ? 3 : 2);
        // The failed delete is not shown as a load error: the reload that follows it succeeded.
        QVERIFY(!model.loads()->hasLoadError());
        // The audio goes with the note, and stays while the service still has the note.
        QCOMPARE(QFile::exists(*rig.cache.fileFor(QStringLiteral("a"))), fails);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("renamed") << "Groceries" << false << QStringList { "Groceries" } << "Groceries";
        // The draft is not trimmed, so two spaces count as a title. Only a draft with no
        // characters at all sends nothing.
        QTest::newRow("spaces are sent as typed") << "  " << false << QStringList { "  " } << "  ";
        QTest::newRow("an empty field sends nothing") << "" << false << QStringList {} << "Old";
        QTest::newRow("a failure keeps the old title") << "New" << true << QStringList { "New" } << "Old";
    }
    void rename()
    {
        QFETCH(QString, draft);
        QFETCH(bool, fails);
        QFETCH(QStringList, sent);
        QFETCH(QString, shown);
        NotesRig rig;
        QList<RemoteNote> listed = rig.notes({ "a" });
        listed[0].title = QStringLiteral("Old");
        rig.routePage(listed, {});
        // The answer repeats the title it was sent, so the title shown at the end comes back from
        // the service. The 50 ms delay leaves time to see the old one first.
        rig.env.service.route("PUT", NotesRig::notePath("a"), [&](const FakeService::Request &request) {
            if (fails)
                return Reply::error(500, "x", "down");
            RemoteNote renamed = listed[0];
            renamed.title = request.json().value("title").toString();
            return NotesRig::noteReply(renamed, 50);
        });
        NotesModel &model = rig.open();
        model.toggleExpanded(QStringLiteral("a"));
        model.beginTitleEdit(QStringLiteral("a"));
        QVERIFY(rig.role(0, NotesModel::EditingRole).toBool());
        QCOMPARE(rig.role(0, NotesModel::DraftRole).toString(), QStringLiteral("Old"));
        model.setTitleDraft(QStringLiteral("a"), draft);
        model.commitTitleEdit(QStringLiteral("a"));
        // Editing ends with the commit, also when nothing is sent or the request later fails.
        QVERIFY(!rig.role(0, NotesModel::EditingRole).toBool());
        QCOMPARE(rig.role(0, NotesModel::TitleRole).toString(), QStringLiteral("Old")); // until the answer
        rig.settle();
        QStringList titles;
        for (const auto &r : rig.env.service.requests("PUT", NotesRig::notePath("a")))
            titles.append(r.json().value("title").toString());
        QCOMPARE(titles, sent);
        QCOMPARE(rig.role(0, NotesModel::TitleRole).toString(), shown);
        // The answer replaces the note in its row, and the row stays expanded.
        QVERIFY(rig.role(0, NotesModel::ExpandedRole).toBool());
    }

    void editOfANoteWithoutTitleStartsEmpty()
    {
        NotesRig rig;
        rig.routePage(rig.notes({ "a" }, QStringLiteral("processing")), {});
        NotesModel &model = rig.open();
        // New note is only a text shown for a missing title. If the draft started with it,
        // committing without typing would store it as the real title. The empty draft sends
        // nothing.
        QCOMPARE(rig.role(0, NotesModel::TitleRole).toString(), QStringLiteral("New note"));
        model.beginTitleEdit(QStringLiteral("a"));
        QCOMPARE(rig.role(0, NotesModel::DraftRole).toString(), QString());
    }

    void copyShowsCopiedFor1500ms()
    {
        NotesRig rig;
        rig.routePage(rig.notes({ "a" }), {});
        NotesModel &model = rig.open();
        model.copy(QStringLiteral("a"));
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("Text of a")));
        QVERIFY(rig.role(0, NotesModel::CopiedRole).toBool());
        rig.env.timers.advance(1000);
        // The second press copies again but does not start the 1500 ms anew. At 1000 + 499 = 1499
        // ms the mark still shows, and 1 ms later it is gone.
        model.copy(QStringLiteral("a"));
        rig.env.timers.advance(499);
        QVERIFY(rig.role(0, NotesModel::CopiedRole).toBool());
        rig.env.timers.advance(1); // 1.5 s after the first press
        QVERIFY(!rig.role(0, NotesModel::CopiedRole).toBool());
    }

    // ---- The banner and the content

    void banner_data()
    {
        using State = RecorderState::DeviceState;
        using Sync = RecorderState::SyncProgress;
        QTest::addColumn<QList<State>>("states");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const auto state = [](Connection c, int waiting, std::optional<Sync> sync = std::nullopt) {
            State s;
            s.connection = c;
            s.notesWaiting = waiting;
            s.sync = sync;
            return s;
        };
        // Rows for the waiting banner: none waiting gives no banner, one uses the singular, and
        // more use the plural.
        QTest::newRow("nothing") << QList<State> { state(Connection::connected, 0) }
                                 << int(NotesModel::NoBanner) << "";
        QTest::newRow("one waiting") << QList<State> { state(Connection::connected, 1) }
                                     << int(NotesModel::WaitingBanner)
                                     << "1 note is waiting on your recorder.";
        // Only the connected recorders count: 1 + 2 = 3. The 5, 4 and 3 notes on the offline,
        // connecting and unpaired ones are left out.
        QTest::newRow("connected ones add up") << QList<State> {
            state(Connection::connected, 1), state(Connection::connected, 2), state(Connection::offline, 5),
            state(Connection::connecting, 4), state(Connection::needsPairing, 3)
        } << int(NotesModel::WaitingBanner) << "3 notes are waiting on your recorder.";
        QTest::newRow("only offline ones")
            << QList<State> { state(Connection::offline, 5) } << int(NotesModel::NoBanner) << "";
        // A running sync comes before the waiting count, even when another recorder has notes
        // waiting. The first two numbers of the sync appear in the text as note 2 of 5.
        QTest::newRow("copying") << QList<State> { state(Connection::connected, 4),
            state(Connection::connected, 2, Sync { 2, 5, 0.3, false }) }
                                 << int(NotesModel::SyncBanner)
                                 << "Copying note 2 of 5 from your recorder\u2026";
        QTest::newRow("uploading") << QList<State> { state(Connection::connected, 2, Sync { 2, 5, 1, true }) }
                                   << int(NotesModel::SyncBanner)
                                   << "Uploading a note from your recorder\u2026";
    }
    void banner()
    {
        QFETCH(QList<RecorderState::DeviceState>, states);
        QFETCH(int, kind);
        QFETCH(QString, text);
        NotesRig rig;
        NotesModel &model = rig.open();
        QSignalSpy spy(&model, &NotesModel::bannerChanged);
        QMap<QString, RecorderState::DeviceState> map;
        // Each recorder gets a key of its own, since a repeated key would overwrite the state
        // before it.
        for (int i = 0; i < states.size(); ++i)
            map.insert(QStringLiteral("rec-%1").arg(i), states[i]);
        rig.recorders.setStates(map);
        QCOMPARE(model.bannerKind(), kind);
        QCOMPARE(model.bannerText(), text);
        // All states arrive in one call, so the banner changes once at most. When it stays at
        // NoBanner no signal is sent, which includes the row with only an offline recorder.
        QCOMPARE(spy.size(), kind == NotesModel::NoBanner ? 0 : 1);
    }

    void contentState_data()
    {
        QTest::addColumn<bool>("hasNotes");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("hasRecorder");
        QTest::addColumn<int>("loading");
        QTest::addColumn<int>("loaded");
        // With an empty list the recorder decides what is shown: the prompt to set one up without
        // it, the plain empty state with it. The last row has a recorder too, yet the error comes
        // first.
        QTest::newRow("no notes, no recorder")
            << false << false << false << int(NotesModel::Spinner) << int(NotesModel::SetUpPrompt);
        QTest::newRow("no notes, a recorder")
            << false << false << true << int(NotesModel::Spinner) << int(NotesModel::NoNotes);
        QTest::newRow("notes") << true << false << false << int(NotesModel::Spinner) << int(NotesModel::List);
        QTest::newRow("error") << false << true << true << int(NotesModel::Spinner)
                               << int(NotesModel::ErrorBlock);
    }
    void contentState()
    {
        QFETCH(bool, hasNotes);
        QFETCH(bool, fails);
        QFETCH(bool, hasRecorder);
        QFETCH(int, loading);
        QFETCH(int, loaded);
        NotesRig rig;
        if (hasRecorder)
            rig.recorders.setDevices({ FakeRecorderState::device(QStringLiteral("r1")) });
        if (fails)
            rig.failFirstPage(QStringLiteral("down"));
        else
            rig.routePage(hasNotes ? rig.notes({ "a" }) : QList<RemoteNote> {}, {});
        // The model is completed by hand here, so the state can be read before the first answer is
        // in.
        NotesModel &model = rig.make();
        model.componentComplete();
        // No event has run since the load began. The spinner has to show already, rather than an
        // empty state that flashes by.
        QCOMPARE(model.contentState(), loading);
        rig.settle();
        QCOMPARE(model.contentState(), loaded);
    }

    void errorWithNotesListedShowsTheList()
    {
        // The reload after a failed delete fails too: the list stays, the error waits.
        NotesRig rig;
        rig.routePage(rig.notes({ "a", "b" }), {});
        rig.env.service.route("DELETE", NotesRig::notePath("a"), Reply::error(500, "x", "down"));
        NotesModel &model = rig.open();
        // Set after the page has opened, so the first load succeeds and only the reload fails.
        rig.failFirstPage(QStringLiteral("down"));
        model.deleteNote(QStringLiteral("a"));
        rig.settle();
        // The row was removed at once, and the failed reload brought no list that could put it
        // back.
        QCOMPARE(rig.ids(), (QStringList { "b" }));
        QCOMPARE(model.contentState(), int(NotesModel::List));
        // The error was kept while there were notes to show. Once the last row goes it takes the
        // place of the list, without another load.
        model.removeNote(QStringLiteral("b"));
        QCOMPARE(model.contentState(), int(NotesModel::ErrorBlock));
    }

    // ---- The rows' texts

    void titles_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("title");
        QTest::addColumn<QString>("shown");
        // An invalid QVariant stands for a field that is not set. The test functions copy a value
        // into the note only if the variant is valid.
        const QVariant none;
        QTest::newRow("titled") << "processing" << QVariant(QStringLiteral("Plan")) << "Plan";
        QTest::newRow("processing") << "processing" << none << "New note";
        // This variant is valid and holds an empty string, so the title is set but empty, and is
        // still treated as missing.
        QTest::newRow("empty title counts as none") << "processing" << QVariant(QString()) << "New note";
        QTest::newRow("empty") << "empty" << none << "Silent note";
        QTest::newRow("failed") << "failed" << none << "Note";
        QTest::newRow("no_words") << "no_words" << none << "Note";
        // A status the app does not know gets the general title, the same as failed and no_words.
        QTest::newRow("unknown status") << "archived" << none << "Note";
    }
    void titles()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, title);
        QFETCH(QString, shown);
        RemoteNote n = plain(status);
        if (title.isValid())
            n.title = title.toString();
        QCOMPARE(NoteTexts::displayTitle(n), shown);
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 s";
        // Parts of a second are cut off, not rounded: 59999 ms is 59 s, and one more millisecond
        // makes the minute.
        QTest::newRow("59,999") << qint64(59999) << "59 s";
        QTest::newRow("60,000") << qint64(60000) << "1 min 0 s";
        QTest::newRow("125,900") << qint64(125900) << "2 min 5 s";
        // There is no unit above minutes: 3725 s is 62 times 60 plus 5. The seconds are shown even
        // when they are 0, as in the row for 60,000.
        QTest::newRow("3,725,000") << qint64(3725000) << "62 min 5 s";
    }
    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(NoteTexts::durationText(ms), text);
    }

    void metaLine()
    {
        NotesRig rig;
        RemoteNote n = rig.note("a", rig.local(3, 10, 9, 41));
        n.durationMs = 125900;
        // U+202F is the narrow no-break space between the time and AM, and U+00B7 is the dot
        // between the parts. The 125900 ms are cut to 125 s, which is 2 min 5 s.
        QCOMPARE(NoteTexts::metaLine(n, rig.formats), QStringLiteral("9:41\u202FAM \u00B7 2 min 5 s"));
    }

    void bodies_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("transcript");
        QTest::addColumn<QVariant>("error");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("canCopy");
        const QVariant none;
        // The markup in this text has to come back unchanged, since bodyText neither strips nor
        // escapes it. Whatever displays it has to treat it as plain text.
        const QVariant text(QStringLiteral("Buy <b>milk</b>"));
        QTest::newRow("processing") << "processing" << none << none << int(NotesModel::Transcribing)
                                    << "Transcribing\u2026" << false;
        QTest::newRow("no words") << "no_words" << none << none << int(NotesModel::Warning)
                                  << "You're out of words. This note will be transcribed once you add more."
                                  << false;
        QTest::newRow("failed") << "failed" << none << none << int(NotesModel::Warning)
                                << "Sayvo couldn't transcribe this note." << false;
        // The service's own message is added after the fixed sentence, with a space between them.
        QTest::newRow("failed with error")
            << "failed" << none << QVariant(QStringLiteral("Audio too short.")) << int(NotesModel::Warning)
            << "Sayvo couldn't transcribe this note. Audio too short." << false;
        QTest::newRow("empty") << "empty" << none << none << int(NotesModel::Muted)
                               << "Nothing was said in this one." << false;
        QTest::newRow("transcribed") << "done" << text << none << int(NotesModel::Transcript)
                                     << "Buy <b>milk</b>" << true;
        // Unlike the titles, an unknown status does not hide anything here: the transcript is
        // shown and can be copied.
        QTest::newRow("unknown status reads as transcribed")
            << "mystery" << text << none << int(NotesModel::Transcript) << "Buy <b>milk</b>" << true;
        // An empty transcript and a missing one give the same result, no body and nothing to copy.
        QTest::newRow("empty transcript")
            << "done" << QVariant(QString()) << none << int(NotesModel::NoBody) << "" << false;
        QTest::newRow("no transcript") << "done" << none << none << int(NotesModel::NoBody) << "" << false;
    }
    void bodies()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, transcript);
        QFETCH(QVariant, error);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, canCopy);
        RemoteNote n = plain(status);
        if (transcript.isValid())
            n.transcript = transcript.toString();
        if (error.isValid())
            n.error = error.toString();
        QCOMPARE(int(NoteTexts::bodyKind(n)), kind);
        QCOMPARE(NoteTexts::bodyText(n), text);
        QCOMPARE(NoteTexts::canCopy(n), canCopy);
    }

    void playButton_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("audioBytes");
        QTest::addColumn<bool>("canPlay");
        QTest::newRow("no size") << "done" << QVariant() << false;
        QTest::newRow("size 0") << "done" << QVariant(qint64(0)) << false;
        QTest::newRow("size 1") << "done" << QVariant(qint64(1)) << true;
        // The status empty rules out playing even with 900 bytes of audio. Otherwise the size
        // decides, so a missing size and a size of 0 both mean no button.
        QTest::newRow("empty with audio") << "empty" << QVariant(qint64(900)) << false;
        // A note can be played before its transcript is there, as long as its audio has a size.
        QTest::newRow("processing with audio") << "processing" << QVariant(qint64(900)) << true;
    }
    void playButton()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, audioBytes);
        QFETCH(bool, canPlay);
        RemoteNote n = plain(status);
        // Without this check a missing size would be turned into 0, and the row for no size would
        // test the same thing as the row for size 0.
        if (audioBytes.isValid())
            n.audioBytes = audioBytes.toLongLong();
        QCOMPARE(NoteTexts::canPlay(n), canPlay);
    }
};

// No window system is needed, because the model is tested without any view. The moc output is
// included below since the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNotesModel)
#include "tst_notesmodel.moc"
