/*
 * Drives HomeModel without any QML and compares its roles, texts and requests with expected
 * values. A test builds a HomeRig at a fixed New York time, routes the fake service's replies,
 * then gets the model from open(), with the first page already listed, or from make(), which
 * leaves load() to the test. Two kinds of time are in play: notices, copied marks and minute ticks
 * move with rig.env.timers.advance(), while delayed replies need settle(), spinUntil() or a real
 * wait. Routes have to be set before the call that uses them, and a later route for the same path
 * replaces the earlier one.
 */
#include <QtTest>

#include "HomeRig.h"
#include "pages/home/RecordingTexts.h"

using Reply = FakeService::Reply;

// The Home page's model: paging, day groups, today's totals, deletes, clears, notices, the
// header and the rows' texts, against the fake service on manual time.
class TestHomeModel : public QObject
{
    Q_OBJECT

    static QDateTime newYork(int month, int day, int hour, int minute = 0)
    {
        // The zone matters as much as the hour: New York is at UTC-5 up to 2:00 on March 8, 2026
        // and at UTC-4 after it, and several tests rest on that change.
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone("America/New_York"));
    }

private Q_SLOTS:
    // The expected texts are US English, such as "12,345" and "Sunday, March 8", so the default
    // locale is fixed before the tests and the machine's own setting can't change them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // ---- Paging

    void paging_data()
    {
        // The first page is a, b, c with a further cursor in each of these cases; the columns give
        // the reply to the older page and what the model holds after it.
        QTest::addColumn<QStringList>("older");
        QTest::addColumn<QString>("olderCursor");
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QString>("notice");
        // c is listed already and is skipped, while d and e are appended in the order they came.
        QTest::newRow("overlapping ids") << QStringList { "c", "d", "e" } << "p3" << false
                                         << QStringList { "a", "b", "c", "d", "e" } << true << "";
        // Nothing new arrives, yet paging goes on: whether there is more depends on the cursor,
        // not on how many rows a page added.
        QTest::newRow("only listed ids, with a cursor")
            << QStringList { "b", "a" } << "p3" << false << QStringList { "a", "b", "c" } << true << "";
        QTest::newRow("no cursor ends paging")
            << QStringList { "d" } << "" << false << QStringList { "a", "b", "c", "d" } << false << "";
        QTest::newRow("empty page with a cursor keeps paging")
            << QStringList {} << "p3" << false << QStringList { "a", "b", "c" } << true << "";
        // Keeping the old cursor is what lets the user ask for the same page again after the
        // failure.
        QTest::newRow("failure keeps the list and the cursor")
            << QStringList {} << "" << true << QStringList { "a", "b", "c" } << true << "Couldn't load more";
    }
    void paging()
    {
        QFETCH(QStringList, older);
        QFETCH(QString, olderCursor);
        QFETCH(bool, olderFails);
        QFETCH(QStringList, listed);
        QFETCH(bool, hasMore);
        QFETCH(QString, notice);

        HomeRig rig(newYork(3, 10, 12));
        // The cursor holds a space, a plus, a slash and an equals sign, characters that a query
        // string can garble. The comparison at the end of the test, on the decoded parameter,
        // shows that it went back to the service unchanged.
        rig.routePage(rig.recs({ "a", "b", "c" }), QStringLiteral("p2 +/="));
        if (olderFails)
            rig.routeOlder(
                QStringLiteral("p2 +/="), Reply::error(500, QStringLiteral("x"), QStringLiteral("down")));
        else
            rig.routeOlder(QStringLiteral("p2 +/="), rig.recs(older), olderCursor);
        HomeModel &model = rig.open();
        QVERIFY(model.loads()->hasMore());

        model.showEarlier();
        // Loading is set as soon as showEarlier() is called, before a reply can arrive, and this
        // is what makes the second call below do nothing.
        QVERIFY(model.loads()->isLoading());
        model.showEarlier(); // ignored while a load runs
        rig.settle();

        QCOMPARE(rig.ids(), listed);
        QCOMPARE(model.loads()->hasMore(), hasMore);
        QCOMPARE(model.notice(), notice);
        QCOMPARE(model.rowCount(), listed.size());
        const auto pages = rig.env.service.requests("GET", HomeRig::recordingsPath);
        // One request for the first page and one for the older page; a third would mean the
        // repeated call had gone through.
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[1].query.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded),
            QStringLiteral("p2 +/="));
    }

    // Without a cursor there is no older page to ask for, so showEarlier() sends nothing and
    // doesn't leave the model in its loading state. The one request counted is the first page's.
    void noCursorNoRequest()
    {
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(rig.recs({ "a" }), {});
        HomeModel &model = rig.open();
        model.showEarlier();
        rig.settle();
        QCOMPARE(rig.env.service.requests("GET", HomeRig::recordingsPath).size(), 1);
        QVERIFY(!model.loads()->isLoading());
    }

    void duplicatesInTheFirstPageStay()
    {
        // The first page is listed as the service returns it.
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(rig.recs({ "a", "a", "b" }), QStringLiteral("p2"));
        // An older page is filtered against the rows already listed: a is dropped although it is
        // there twice, and c is appended.
        rig.routeOlder(QStringLiteral("p2"), rig.recs({ "a", "c" }), {});
        HomeModel &model = rig.open();
        QCOMPARE(rig.ids(), (QStringList { "a", "a", "b" }));
        model.showEarlier();
        rig.settle();
        QCOMPARE(rig.ids(), (QStringList { "a", "a", "b", "c" }));
    }

    void staleOlderPageIsDropped_data()
    {
        QTest::addColumn<bool>("reloadFails");
        QTest::newRow("after Try again replaced the list") << false;
        QTest::newRow("a failed reload keeps the page") << true;
    }
    void staleOlderPageIsDropped()
    {
        QFETCH(bool, reloadFails);
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(rig.recs({ "a", "b" }), QStringLiteral("old"));
        // The older page is held back so that the reload started below can overtake it.
        rig.routeOlder(QStringLiteral("old"), rig.recs({ "x", "y" }), QStringLiteral("older-still"), 400);
        HomeModel &model = rig.open();
        model.showEarlier();
        // A reload (as after a clear) answers first.
        if (reloadFails)
            rig.failFirstPage(QStringLiteral("down"));
        else
            rig.routePage(rig.recs({ "c" }), QStringLiteral("fresh"));
        model.load();
        // Waits until the first page, the older page and the reload have all been requested.
        // Settling before that could check the list while the reload was still to be sent.
        QVERIFY(StoreEnv::spinUntil(
            [&] { return rig.env.service.requests("GET", HomeRig::recordingsPath).size() == 3; }));
        rig.settle();
        QVERIFY(StoreEnv::spinUntil([&] { return !model.loads()->isLoading(); }));
        if (reloadFails) {
            // The failed reload left a, b in place, so the late page still continues the list it
            // was asked for: its rows are appended and its cursor is taken.
            QCOMPARE(rig.ids(), (QStringList { "a", "b", "x", "y" }));
            QCOMPARE(model.loads()->cursor(), std::optional<QString>(QStringLiteral("older-still")));
        } else {
            // The list that x and y would have continued is gone. Appending them to c, or taking
            // their cursor, would mix two lists and lose the place in the new one.
            QCOMPARE(rig.ids(), QStringList { "c" });
            QCOMPARE(model.loads()->cursor(), std::optional<QString>(QStringLiteral("fresh")));
        }
    }

    // ---- First load and its states

    void firstLoadStates()
    {
        HomeRig rig(newYork(3, 10, 12));
        rig.failFirstPage(QStringLiteral("The service is down."));
        HomeModel &model = rig.make();
        // Before a load has been asked for there are no rows, no error and nothing running, which
        // counts as empty and not as loading.
        QCOMPARE(model.contentState(), int(HomeModel::EmptyCard));
        model.load();
        QCOMPARE(model.contentState(), int(HomeModel::Spinner));
        rig.settle();
        QCOMPARE(model.contentState(), int(HomeModel::ErrorCard));
        QCOMPARE(model.loads()->loadError(), QStringLiteral("The service is down."));

        // Try again: the error card stays until the call ends.
        rig.routePage({}, {}, 100);
        model.load();
        // Loading alone doesn't bring the spinner back: while an error is held and no rows are
        // listed, the error card wins. The spinner above was for a load with no earlier error.
        QCOMPARE(model.contentState(), int(HomeModel::ErrorCard));
        rig.settle();
        QCOMPARE(model.contentState(), int(HomeModel::EmptyCard));
        QVERIFY(!model.loads()->hasLoadError());

        rig.routePage(rig.recs({ "a" }), {});
        model.load();
        rig.settle();
        QCOMPARE(model.contentState(), int(HomeModel::List));

        // A failed reload with dictations listed keeps the list and shows no error.
        rig.failFirstPage(QStringLiteral("down"));
        model.load();
        rig.settle();
        QCOMPARE(model.contentState(), int(HomeModel::List));
        QCOMPARE(rig.ids(), QStringList { "a" });
        // The error is still recorded here; it is the content state that puts listed rows before
        // it. Code that asks hasLoadError() alone can't tell which card is showing.
        QVERIFY(model.loads()->hasLoadError());
    }

    // ---- Day groups

    void grouping_data()
    {
        // The rows are given in list order, and "now" is noon on March 10. The starts and ends
        // columns mark the first and last row of each run of neighbouring rows with the same local
        // day; a run of one row has both marks.
        QTest::addColumn<QList<QDateTime>>("times");
        QTest::addColumn<QList<bool>>("starts");
        QTest::addColumn<QList<bool>>("ends");
        QTest::addColumn<QStringList>("labels");
        // Groups are runs, not a collection by day: the second March 10 row isn't joined to the
        // first, because March 9 stands between them, so "Today" heads two groups.
        QTest::newRow("A-B-A gives three groups")
            << QList<QDateTime> { newYork(3, 10, 9), newYork(3, 9, 9), newYork(3, 10, 8) }
            << QList<bool> { true, true, true } << QList<bool> { true, true, true }
            << QStringList { "Today", "Yesterday", "Today" };
        QTest::newRow("one day, one group")
            << QList<QDateTime> { newYork(3, 10, 9), newYork(3, 10, 8), newYork(3, 10, 0) }
            << QList<bool> { true, false, false } << QList<bool> { false, false, true }
            << QStringList { "Today", "Today", "Today" };
        QTest::newRow("midnight splits")
            << QList<QDateTime> { newYork(3, 10, 0, 0), newYork(3, 9, 23, 59) } << QList<bool> { true, true }
            << QList<bool> { true, true } << QStringList { "Today", "Yesterday" };
        // Clocks go forward at 2:00 on March 8, so 0:30 is at UTC-5 while 3:30 and 23:30 are at
        // UTC-4. The three still share a calendar day, which is what groups them; 23:30 on March 7
        // is an hour before 0:30 and yet starts another group.
        QTest::newRow("the 23-hour day is one group")
            << QList<QDateTime> { newYork(3, 8, 23, 30), newYork(3, 8, 3, 30), newYork(3, 8, 0, 30),
                   newYork(3, 7, 23, 30) }
            << QList<bool> { true, false, false, true } << QList<bool> { false, false, true, true }
            << QStringList { "Sunday, March 8", "Sunday, March 8", "Sunday, March 8", "Saturday, March 7" };
        QTest::newRow("an earlier year shows the year")
            << QList<QDateTime> { QDateTime(QDate(2025, 12, 14), QTime(9, 0), QTimeZone("America/New_York")) }
            << QList<bool> { true } << QList<bool> { true } << QStringList { "December 14, 2025" };
    }
    void grouping()
    {
        QFETCH(QList<QDateTime>, times);
        QFETCH(QList<bool>, starts);
        QFETCH(QList<bool>, ends);
        QFETCH(QStringList, labels);
        HomeRig rig(newYork(3, 10, 12));
        QList<RemoteRecording> list;
        for (int i = 0; i < times.size(); ++i)
            list.append(rig.rec(QString::number(i), times[i]));
        rig.routePage(list, {});
        HomeModel &model = rig.open();
        QCOMPARE(rig.column(HomeModel::StartsDayRole), starts);
        QCOMPARE(rig.column(HomeModel::EndsDayRole), ends);
        for (int i = 0; i < labels.size(); ++i)
            if (starts[i])
                QCOMPARE(rig.role(i, HomeModel::DayLabelRole).toString(), labels[i]);
        QCOMPARE(rig.role(0, HomeModel::FirstGroupRole).toBool(), true);
        // Row 1 isn't marked even when it belongs to the same day as row 0, as in the one-day
        // case, so the role marks the top row and not the whole first group.
        if (model.rowCount() > 1)
            QCOMPARE(rig.role(1, HomeModel::FirstGroupRole).toBool(), false);
    }

    void groupAcrossPageSeam()
    {
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(
            { rig.rec("a", newYork(3, 10, 9)), rig.rec("b", newYork(3, 9, 20)) }, QStringLiteral("p2"));
        rig.routeOlder(
            QStringLiteral("p2"), { rig.rec("c", newYork(3, 9, 8)), rig.rec("d", newYork(3, 8, 8)) }, {});
        HomeModel &model = rig.open();
        // With two rows on different days, b at row 1 ends its day for now, being the last row
        // listed.
        QCOMPARE(rig.column(HomeModel::EndsDayRole), (QList<bool> { true, true }));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.showEarlier();
        rig.settle();
        // c is also of March 9, so it joins b's group and doesn't start one. The end mark moves
        // from b to c, and d opens and closes March 8.
        QCOMPARE(rig.column(HomeModel::StartsDayRole), (QList<bool> { true, true, false, true }));
        QCOMPARE(rig.column(HomeModel::EndsDayRole), (QList<bool> { true, false, true, true }));
        // The row above the seam was told it no longer ends its day.
        bool toldSeam = false;
        // Inserting rows 2 and 3 doesn't make a view read row 1 again, so the model has to report
        // a change that begins at row 1 or above. Otherwise b would go on being drawn as the end
        // of its group.
        for (const auto &args : changed)
            toldSeam = toldSeam || args[0].toModelIndex().row() <= 1;
        QVERIFY(toldSeam);
    }

    // ---- New dictations, deletes and today's totals

    void totals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("statsLoad");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QList<qint64>>("today"); // dictations, words, ms; empty: absent
        QTest::addColumn<int>("deletes");
        // The list holds t1 (today, 10 words, 30 s) and y1 (yesterday, 7 words); today's
        // totals start at 2 dictations, 20 words, 60 s.
        QTest::newRow("new of today counts")
            << "add today" << true << QStringList { "n", "t1", "y1" } << QList<qint64> { 3, 32, 63400 } << 0;
        QTest::newRow("new already listed changes nothing")
            << "add listed" << true << QStringList { "t1", "y1" } << QList<qint64> { 2, 20, 60000 } << 0;
        QTest::newRow("new of another day is listed, not counted")
            << "add yesterday" << true << QStringList { "n", "t1", "y1" } << QList<qint64> { 2, 20, 60000 }
            << 0;
        QTest::newRow("totals absent: listed, nothing counted")
            << "add today" << false << QStringList { "n", "t1", "y1" } << QList<qint64> {} << 0;
        QTest::newRow("delete of today subtracts")
            << "delete t1" << true << QStringList { "y1" } << QList<qint64> { 1, 10, 30000 } << 1;
        QTest::newRow("delete of another day leaves the totals")
            << "delete y1" << true << QStringList { "t1" } << QList<qint64> { 2, 20, 60000 } << 1;
        // t1 is given 50 words here: 20 - 50 would be -30, so words stop at 0, while the count
        // goes from 2 to 1 and the time from 60000 to 30000 as usual.
        QTest::newRow("delete clamps at 0")
            << "delete big" << true << QStringList { "y1" } << QList<qint64> { 1, 0, 30000 } << 1;
        QTest::newRow("double delete: one call, one subtraction")
            << "delete t1 twice" << true << QStringList { "y1" } << QList<qint64> { 1, 10, 30000 } << 1;
        // The reload already brought totals from the service, so subtracting once more when the
        // delete ends could count the same dictation twice.
        QTest::newRow("delete of a dictation a reload took away subtracts nothing")
            << "delete t1 gone" << true << QStringList { "y1" } << QList<qint64> { 2, 20, 60000 } << 1;
        QTest::newRow("failed delete keeps row and totals")
            << "delete fails" << true << QStringList { "t1", "y1" } << QList<qint64> { 2, 20, 60000 } << 1;
    }
    void totals()
    {
        QFETCH(QString, action);
        QFETCH(bool, statsLoad);
        QFETCH(QStringList, listed);
        QFETCH(QList<qint64>, today);
        QFETCH(int, deletes);

        HomeRig rig(newYork(3, 10, 12));
        RemoteRecording t1 = rig.rec("t1", newYork(3, 10, 11), 10, 30000);
        if (action == u"delete big")
            t1.words = 50;
        const RemoteRecording y1 = rig.rec("y1", newYork(3, 9, 11), 7, 5000);
        rig.routePage({ t1, y1 }, {});
        if (statsLoad)
            rig.routeStats(2, 20, 60000);
        else
            rig.env.service.route("GET", HomeRig::statsPath, Reply::error(500, "x", "down"));
        const QString deletePath = QStringLiteral("/v1/recordings/t1");
        const QString deletePathY = QStringLiteral("/v1/recordings/y1");
        Reply deleted = Reply::json(200, "{}");
        // The delay keeps the first delete in flight while the test calls delete again or reloads
        // the list.
        if (action == u"delete t1 gone" || action == u"delete t1 twice")
            deleted.delayMs = 300;
        if (action == u"delete fails")
            deleted = Reply::error(500, "x", "down");
        rig.env.service.route("DELETE", deletePath, deleted);
        rig.env.service.route("DELETE", deletePathY, deleted);
        HomeModel &model = rig.open();

        if (action.startsWith(u"add")) {
            RemoteRecording added = rig.rec("n", newYork(3, 10, 11, 59), 12, 3400);
            if (action == u"add listed")
                added = t1;
            // 23:00 in New York on March 9 is 03:00 UTC on March 10. A model that compared UTC
            // dates would count it as today, so this also checks that the day is the local one.
            if (action == u"add yesterday")
                added.createdAt = newYork(3, 9, 23).toUTC();
            rig.env.events.postRecordingAdded(QVariant::fromValue(added));
        } else if (action == u"delete y1") {
            model.deleteRecording("y1");
        } else {
            model.deleteRecording("t1");
            if (action == u"delete t1 twice") {
                // The id counts as being deleted from the call until its reply, and the second
                // call for that id is dropped for as long as that lasts.
                QVERIFY(model.isDeleting("t1"));
                model.deleteRecording("t1");
            }
            if (action == u"delete t1 gone") {
                // A reload without t1 (the service's totals unchanged) answers first.
                rig.routePage({ y1 }, {});
                model.load();
                // The list has to lose t1 before the delayed delete is answered, or the case would
                // be the plain delete.
                QVERIFY(StoreEnv::spinUntil([&] { return rig.ids() == QStringList { "y1" }; }));
            }
        }
        rig.settle();
        // The delete may still be waiting for its delayed reply after the first settle, so the
        // test waits for its end and then settles again for what follows from it.
        QVERIFY(StoreEnv::spinUntil([&] { return !model.isDeleting("t1"); }));
        rig.settle();

        QCOMPARE(rig.ids(), listed);
        QCOMPARE(rig.env.service.requests("DELETE", deletePath).size()
                + rig.env.service.requests("DELETE", deletePathY).size(),
            deletes);
        QCOMPARE(model.notice(), action == u"delete fails" ? QStringLiteral("Couldn't delete") : QString());
        if (today.isEmpty()) {
            QVERIFY(!model.today());
            QVERIFY(!model.statsKnown());
        } else {
            QVERIFY(model.today());
            QCOMPARE((QList<qint64> {
                         model.today()->dictations, model.today()->words, model.today()->durationMs }),
                today);
        }
    }

    void notificationWithoutRecordingIsIgnored()
    {
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(rig.recs({ "a" }), {});
        HomeModel &model = rig.open();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        rig.env.events.postRecordingAdded(QVariant());
        // A payload of another type is ignored just like an empty one, even when it holds text
        // that could pass for an id. Neither inserts a row.
        rig.env.events.postRecordingAdded(QVariant::fromValue(QStringLiteral("r9")));
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(rig.ids(), QStringList { "a" });
    }

    // ---- Clear

    void clear_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("7 days, none") << 7 << "older_than_days=7" << 200 << "Nothing to clear";
        QTest::newRow("14 days, one") << 14 << "older_than_days=14" << 201 << "Cleared 1 dictation";
        QTest::newRow("30 days, 1500 without grouping")
            << 30 << "older_than_days=30" << 202 << "Cleared 1500 dictations";
        // 0 days stands for everything and sends no older_than_days parameter at all.
        QTest::newRow("everything") << 0 << "" << 202 << "Cleared 1500 dictations";
        QTest::newRow("failure") << 7 << "older_than_days=7" << 500 << "Couldn't clear";
    }
    void clear()
    {
        QFETCH(int, days);
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, notice);
        // The status column picks the case and isn't sent as it stands: 200, 201 and 202 stand for
        // 0, 1 and 1500 deleted dictations, each answered with HTTP 200. 500 is the one that
        // becomes an error reply.
        const qint64 count = status == 200 ? 0 : status == 201 ? 1 : 1500;
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(rig.recs({ "a", "b" }), QStringLiteral("p2"));
        rig.routeStats(2, 6, 2000);
        HomeModel &model = rig.open();
        rig.env.service.route("DELETE", HomeRig::recordingsPath,
            status == 500 ? Reply::error(500, "x", "down")
                          : Reply::json(200, QByteArray("{\"deleted\":") + QByteArray::number(count) + "}"));
        // The routes change after open(), so the first load saw a, b and the reload that follows
        // the clear sees b alone, with new totals.
        rig.routePage(rig.recs({ "b" }), {}, 50);
        rig.routeStats(1, 3, 1000);
        QStringList noticesSeen;
        QStringList idsAtNotice;
        // Records what was listed at the moment the notice appeared, which shows the order of
        // reload and notice; checking after the test has settled couldn't tell them apart.
        connect(&model, &HomeModel::noticeChanged, &model, [&] {
            noticesSeen.append(model.notice());
            idsAtNotice = rig.ids();
        });
        model.clear(days);
        QVERIFY(StoreEnv::spinUntil([&] { return !noticesSeen.isEmpty(); }));
        rig.settle();

        const auto clears = rig.env.service.requests("DELETE", HomeRig::recordingsPath);
        QCOMPARE(clears.size(), 1);
        QCOMPARE(clears[0].query.toString(), query);
        // Exactly one change is expected. Time is moved by hand and isn't advanced here, so the
        // notice doesn't expire and add an empty entry.
        QCOMPARE(noticesSeen, QStringList { notice });
        const int pageLoads = rig.env.service.requests("GET", HomeRig::recordingsPath).size();
        if (status == 500) {
            // A failed clear starts no reload: the one request is the first page's, and the list
            // stays as it was.
            QCOMPARE(pageLoads, 1);
            QCOMPARE(rig.ids(), (QStringList { "a", "b" }));
        } else {
            // The reload ran to its end before the notice: first page and totals afresh.
            QCOMPARE(pageLoads, 2);
            QCOMPARE(idsAtNotice, QStringList { "b" });
            QCOMPARE(rig.env.service.requests("GET", HomeRig::statsPath).size(), 2);
            QCOMPARE(model.today()->words, 3);
            QVERIFY(!model.loads()->hasMore());
        }
    }

    // ---- Notices

    void noticeTiming()
    {
        HomeRig rig(newYork(3, 10, 12));
        rig.routePage(rig.recs({ "a", "b" }), QStringLiteral("p2"));
        rig.routeOlder(QStringLiteral("p2"), Reply::error(500, "x", "down"));
        rig.env.service.route("DELETE", QStringLiteral("/v1/recordings/a"), Reply::error(500, "x", "down"));
        HomeModel &model = rig.open();

        // Two notices: the second stays its full 2.5 s.
        model.showEarlier();
        rig.settle();
        QCOMPARE(model.notice(), QStringLiteral("Couldn't load more"));
        // Counting from the first notice, the second comes at 1000 ms and is due to end at 3500.
        // The steps below reach 2600, past the first's end at 2500, then 3450, and at last 3500,
        // where the text goes.
        rig.env.timers.advance(1000);
        model.deleteRecording("a");
        rig.settle();
        QCOMPARE(model.notice(), QStringLiteral("Couldn't delete"));
        rig.env.timers.advance(1600); // the first's timer ends here
        QCOMPARE(model.notice(), QStringLiteral("Couldn't delete"));
        rig.env.timers.advance(850);
        QCOMPARE(model.notice(), QStringLiteral("Couldn't delete"));
        rig.env.timers.advance(50);
        QCOMPARE(model.notice(), QString());

        // The same text twice: gone 2.5 s after the first.
        model.deleteRecording("a");
        rig.settle();
        rig.env.timers.advance(1000);
        model.deleteRecording("a");
        rig.settle();
        // The repeat at 1000 ms doesn't restart the time: 1000 + 1499 is 2499, with the notice
        // still up, and one more millisecond ends it at 2500. A different text, as above, does get
        // its own full time.
        rig.env.timers.advance(1499);
        QCOMPARE(model.notice(), QStringLiteral("Couldn't delete"));
        rig.env.timers.advance(1);
        QCOMPARE(model.notice(), QString());
    }

    // ---- Header

    void greeting_data()
    {
        // The cases stand on both sides of the boundaries at 5:00, 12:00, 17:00 and midnight. An
        // invalid name leaves the user's name unset, which is not the same input as an empty one,
        // though both give the greeting without a comma.
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("greeting");
        const QVariant none;
        QTest::newRow("04:59") << 4 << 59 << none << "Hello";
        QTest::newRow("05:00") << 5 << 0 << none << "Good morning";
        QTest::newRow("11:59") << 11 << 59 << none << "Good morning";
        QTest::newRow("12:00") << 12 << 0 << none << "Good afternoon";
        QTest::newRow("16:59") << 16 << 59 << none << "Good afternoon";
        QTest::newRow("17:00") << 17 << 0 << none << "Good evening";
        QTest::newRow("23:59") << 23 << 59 << none << "Good evening";
        QTest::newRow("00:00") << 0 << 0 << none << "Hello";
        QTest::newRow("a name") << 9 << 0 << QVariant(QStringLiteral("Ana")) << "Good morning, Ana";
        QTest::newRow("an empty name") << 9 << 0 << QVariant(QString()) << "Good morning";
        // Only an empty name is left out; the name isn't trimmed, so the comma and its space are
        // followed by the two spaces of the name.
        QTest::newRow("a name of spaces, unchanged")
            << 20 << 0 << QVariant(QStringLiteral("  ")) << "Good evening,   ";
    }
    void greeting()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QVariant, name);
        QFETCH(QString, greeting);
        // Local hours of New York, on a day of daylight time (UTC-4).
        HomeRig rig(newYork(7, 1, hour, minute));
        APIUser user = StoreEnv::user(100);
        if (name.isValid())
            user.name = name.toString();
        rig.env.auth->setUser(user);
        HomeModel &model = rig.make();
        QCOMPARE(model.greeting(), greeting);
    }

    void headerTexts()
    {
        HomeRig rig(newYork(12, 14, 9, 41).addSecs(41));
        HomeModel &model = rig.make();
        QCOMPARE(model.dateLine(), QStringLiteral("Monday, December 14"));
        QCOMPARE(model.hintKey(), QStringLiteral("Right Alt"));
        // A stored value of -3 falls back to the same key as no stored value, so the hint has a
        // key to name even then.
        rig.env.defaults.setValue(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode), -3);
        QCOMPARE(model.hintKey(), QStringLiteral("Right Alt"));
        // The hint is worked out from the setting when asked: the same model gives the new key
        // without a reload.
        rig.env.defaults.setValue(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode), 54);
        QCOMPARE(model.hintKey(), QStringLiteral("Right Super"));
        QCOMPARE(HomeHeader::hintBefore() + model.hintKey() + HomeHeader::hintAfter(),
            QStringLiteral(
                "Hold Right Super anywhere on your computer, speak, and let go. Double-press it to go "
                "hands-free."));
        // The header follows the minute: the first tick comes at the next whole minute.
        QSignalSpy header(&model, &HomeModel::headerChanged);
        // The clock starts at 9:41:41, so the next whole minute is 19 seconds away: nothing at
        // 18999 ms, the first signal at 19000, and the next one 60000 ms later.
        rig.env.timers.advance(18999);
        QCOMPARE(header.size(), 0);
        rig.env.timers.advance(1);
        QCOMPARE(header.size(), 1);
        rig.env.timers.advance(60000);
        QCOMPARE(header.size(), 2);
    }

    void strip_data()
    {
        QTest::addColumn<qint64>("dictations");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("1.5 minutes, singular") << qint64(1) << qint64(1) << qint64(90000)
                                               << QStringList { "1", "word today", "1", "dictation", "1.5" };
        // 599000 ms is 9.98 minutes. One decimal is used because the value is below 10 before
        // rounding, so it reads "10.0", while a true 10 minutes reads "10". A count of 0 takes the
        // plural.
        QTest::newRow("9 min 59 s reads 10.0")
            << qint64(2) << qint64(0) << qint64(599000)
            << QStringList { "0", "words today", "2", "dictations", "10.0" };
        QTest::newRow("10 minutes read 10")
            << qint64(12345) << qint64(12345) << qint64(600000)
            << QStringList { "12,345", "words today", "12,345", "dictations", "10" };
        // 10.5 and 12.5 both go down, to 10 and 12; rounding halves up would give 11 and 13.
        QTest::newRow("10.5 reads 10") << qint64(3) << qint64(3) << qint64(630000)
                                       << QStringList { "3", "words today", "3", "dictations", "10" };
        QTest::newRow("12.5 reads 12") << qint64(3) << qint64(3) << qint64(750000)
                                       << QStringList { "3", "words today", "3", "dictations", "12" };
    }
    void strip()
    {
        QFETCH(qint64, dictations);
        QFETCH(qint64, words);
        QFETCH(qint64, durationMs);
        QFETCH(QStringList, texts);
        HomeRig rig(newYork(3, 10, 12));
        rig.routeStats(dictations, words, durationMs);
        HomeModel &model = rig.make();
        // Before the first load the totals are unknown, which is a different state from totals of
        // zero.
        QVERIFY(!model.statsKnown());
        model.load();
        rig.settle();
        QVERIFY(model.statsKnown());
        QCOMPARE((QStringList { model.wordsText(), model.wordsLabel(), model.dictationsText(),
                     model.dictationsLabel(), model.minutesText() }),
            texts);
        const auto stats = rig.env.service.requests("GET", HomeRig::statsPath);
        // One load of the page asks for the totals once, with the start of the day as its
        // parameter.
        QCOMPARE(stats.size(), 1);
        // The start of the local day (daylight time, UTC-4), in UTC.
        QCOMPARE(stats[0].query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded),
            QStringLiteral("2026-03-10T04:00:00Z"));
    }

    // ---- Midnight

    void midnight_data()
    {
        QTest::addColumn<bool>("slowEarlierReply");
        QTest::newRow("with the page open") << false;
        QTest::newRow("the day before answers last") << true;
    }
    void midnight()
    {
        QFETCH(bool, slowEarlierReply);
        // Ten seconds before midnight, on the night before the clocks change.
        HomeRig rig(newYork(3, 7, 23, 59).addSecs(50));
        rig.routePage({ rig.rec("a", newYork(3, 7, 23, 0)) }, {});
        // Both days begin at UTC-5, since the change comes at 2:00 on March 8, so both midnights
        // are 05:00 UTC.
        const QString day1 = QStringLiteral("2026-03-07T05:00:00Z");
        const QString day2 = QStringLiteral("2026-03-08T05:00:00Z");
        // The reply follows the since parameter, so a test can tell from the words, 50 or 4, which
        // day's totals the model holds, whatever order the replies come in.
        rig.env.service.route("GET", HomeRig::statsPath, [&](const FakeService::Request &request) {
            const QString since = request.query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
            Reply reply = Reply::json(
                200, since == day1 ? HomeRig::statsJson(5, 50, 600000) : HomeRig::statsJson(1, 4, 2000));
            if (since == day1 && slowEarlierReply)
                reply.delayMs = 400;
            return reply;
        });
        HomeModel &model = rig.make();
        model.load();
        // In the slow case the test doesn't settle, so the request for March 7 is still open when
        // midnight passes.
        if (!slowEarlierReply) {
            rig.settle();
            QCOMPARE(model.wordsText(), QStringLiteral("50"));
            QCOMPARE(model.greeting(), QStringLiteral("Good evening"));
            QCOMPARE(rig.role(0, HomeModel::DayLabelRole).toString(), QStringLiteral("Today"));
        }
        QSignalSpy labels(&model, &QAbstractItemModel::dataChanged);
        rig.env.timers.advance(10000); // the tick at 00:00
        QCOMPARE(model.dateLine(), QStringLiteral("Sunday, March 8"));
        QCOMPARE(model.greeting(), QStringLiteral("Hello"));
        if (!slowEarlierReply) {
            // Zeros until the new day's totals arrive.
            QVERIFY(model.statsKnown());
            QCOMPARE(model.wordsText(), QStringLiteral("0"));
            QCOMPARE(model.minutesText(), QStringLiteral("0.0"));
            QCOMPARE(rig.role(0, HomeModel::DayLabelRole).toString(), QStringLiteral("Yesterday"));
            // The row itself hasn't changed, but its label has gone from "Today" to "Yesterday",
            // and a view learns that only through dataChanged.
            QVERIFY(!labels.isEmpty());
        }
        QVERIFY(StoreEnv::spinUntil(
            [&] { return rig.env.service.requests("GET", HomeRig::statsPath).size() == 2; }));
        rig.settle();
        QVERIFY(StoreEnv::spinUntil([&] { return model.wordsText() == QStringLiteral("4"); }));
        if (slowEarlierReply) {
            // Let the earlier day's reply arrive: it must not replace the new day's.
            QTest::qWait(600);
            rig.settle();
        }
        QCOMPARE(model.wordsText(), QStringLiteral("4"));
        QCOMPARE(model.todayStart().toUTC().toString(Qt::ISODate), day2);
        // The clocks went forward: the next midnight comes 23 hours later, with one more load.
        rig.env.timers.advance(23 * 3600 * 1000LL - 60000);
        QCOMPARE(rig.env.service.requests("GET", HomeRig::statsPath).size(), 2);
        rig.env.timers.advance(60000);
        QVERIFY(StoreEnv::spinUntil(
            [&] { return rig.env.service.requests("GET", HomeRig::statsPath).size() == 3; }));
        // Applied: the new day's totals count from its midnight (04:00 UTC in daylight time).
        QVERIFY(StoreEnv::spinUntil([&] {
            return model.todayStart().toUTC() == QDateTime(QDate(2026, 3, 9), QTime(4, 0), Qt::UTC);
        }));
    }

    // ---- Rows

    void details_data()
    {
        // app and latency are variants so that a row can leave them out: an invalid one leaves the
        // field unset, and its part of the line goes together with its separator.
        QTest::addColumn<QVariant>("app");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QVariant>("latency");
        QTest::addColumn<QString>("line");
        const QVariant none;
        QTest::newRow("all four")
            << QVariant(QStringLiteral("TextEdit")) << qint64(12) << qint64(3400) << QVariant(qint64(850))
            << QStringLiteral("In TextEdit  \u00B7  12 words  \u00B7  3.4 s spoken  \u00B7  ready in 850 ms");
        QTest::newRow("neither app nor latency")
            << none << qint64(1) << qint64(0) << none << QStringLiteral("1 word  \u00B7  0.0 s spoken");
        // An empty app name is still a name, so "In " stays with nothing after it. The word count
        // isn't grouped here, unlike in the strip at the top, and 61.25 s reads 61.2.
        QTest::newRow("empty app, no grouping")
            << QVariant(QString()) << qint64(12345) << qint64(61250) << QVariant(qint64(12345))
            << QStringLiteral("In   \u00B7  12345 words  \u00B7  61.2 s spoken  \u00B7  ready in 12345 ms");
        // 999 ms rounds up to 1.0 s, and 0 words takes the plural, as do counts above 1.
        QTest::newRow("zero words") << none << qint64(0) << qint64(999) << none
                                    << QStringLiteral("0 words  \u00B7  1.0 s spoken");
    }
    void details()
    {
        QFETCH(QVariant, app);
        QFETCH(qint64, words);
        QFETCH(qint64, durationMs);
        QFETCH(QVariant, latency);
        QFETCH(QString, line);
        // detailsLine() works from the recording and the formats it is handed, so this test needs
        // no rig, model or service.
        Formats formats(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        RemoteRecording r;
        if (app.isValid())
            r.appName = app.toString();
        r.words = words;
        r.durationMs = durationMs;
        if (latency.isValid())
            r.latencyMs = latency.toLongLong();
        QCOMPARE(RecordingTexts::detailsLine(r, formats), line);
    }

    void heard_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<QVariant>("line");
        // The line is there when a raw transcript exists and differs from the final text. An
        // invalid variant in the last column means that no line is expected.
        QTest::newRow("absent") << "Hello." << QVariant() << QVariant();
        QTest::newRow("equal") << "Hello." << QVariant(QStringLiteral("Hello.")) << QVariant();
        // The comparison is exact, so a difference in case alone is enough to show the line.
        QTest::newRow("case differs")
            << "Hello." << QVariant(QStringLiteral("hello.")) << QVariant(QStringLiteral("Heard: hello."));
        // An empty raw transcript is present and differs from the text, so it gives the prefix
        // with nothing behind it.
        QTest::newRow("empty raw") << "Hello." << QVariant(QString()) << QVariant(QStringLiteral("Heard: "));
        // The characters come through unescaped, so whatever shows this line has to treat it as
        // plain text.
        QTest::newRow("markup stays text")
            << "x" << QVariant(QStringLiteral("<b>um</b>")) << QVariant(QStringLiteral("Heard: <b>um</b>"));
    }
    void heard()
    {
        QFETCH(QString, transcript);
        QFETCH(QVariant, raw);
        QFETCH(QVariant, line);
        RemoteRecording r;
        r.transcript = transcript;
        if (raw.isValid())
            r.rawTranscript = raw.toString();
        const auto heard = RecordingTexts::heardLine(r);
        // First whether there is a line at all, then its text: an absent line and an empty one are
        // different results.
        QCOMPARE(heard.has_value(), line.isValid());
        if (heard)
            QCOMPARE(*heard, line.toString());
    }

    void copyAndExpand()
    {
        HomeRig rig(newYork(3, 10, 12));
        RemoteRecording r = rig.rec("a", newYork(3, 10, 9, 41));
        r.transcript = QStringLiteral("Final text");
        r.rawTranscript = QStringLiteral("final text um");
        rig.routePage({ r, rig.rec("b", newYork(3, 10, 9)) }, {});
        HomeModel &model = rig.open();
        QCOMPARE(rig.role(0, HomeModel::TimeRole).toString(), QStringLiteral("9:41\u202fAM"));

        model.copy("a");
        // The final transcript is copied, not the raw one, and the checks below show that copying
        // marks that row alone and doesn't open it.
        QCOMPARE(rig.clipboard.content, std::optional<QString>(QStringLiteral("Final text")));
        QVERIFY(rig.role(0, HomeModel::CopiedRole).toBool());
        QVERIFY(!rig.role(1, HomeModel::CopiedRole).toBool());
        QVERIFY(!rig.role(0, HomeModel::ExpandedRole).toBool());
        rig.env.timers.advance(1000);
        // The second copy writes to the clipboard again but doesn't prolong the mark: 1000 + 199
        // is 1199 ms, still marked, and at 1200 ms after the first copy it goes.
        model.copy("a");
        QCOMPARE(rig.clipboard.writes, 2);
        rig.env.timers.advance(199);
        QVERIFY(rig.role(0, HomeModel::CopiedRole).toBool());
        rig.env.timers.advance(1);
        QVERIFY(!rig.role(0, HomeModel::CopiedRole).toBool());
        // This reaches 2200 ms, when 1200 ms from the second copy would be up; the mark hasn't
        // come back in the meantime.
        rig.env.timers.advance(1000);
        QVERIFY(!rig.role(0, HomeModel::CopiedRole).toBool());

        // Expanded by id: a dictation inserted above keeps it on its row.
        model.toggleExpanded("a");
        QVERIFY(rig.role(0, HomeModel::ExpandedRole).toBool());
        // The new dictation takes row 0 and moves a to row 1. Had the model kept a row number, the
        // new row would now appear open instead.
        rig.env.events.postRecordingAdded(QVariant::fromValue(rig.rec("n", newYork(3, 10, 11))));
        QVERIFY(!rig.role(0, HomeModel::ExpandedRole).toBool());
        QVERIFY(rig.role(1, HomeModel::ExpandedRole).toBool());
        QCOMPARE(rig.role(1, HomeModel::HeardRole).toString(), QStringLiteral("Heard: final text um"));
        model.toggleExpanded("a");
        QVERIFY(!rig.role(1, HomeModel::ExpandedRole).toBool());
    }
};

// The tests need an event loop but no windows, and the clipboard is the rig's own, so a core
// application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestHomeModel)
#include "tst_homemodel.moc"
