/*
 * Tests how PageLoads counts running loads, when it lets an older page be fetched, and how it
 * tells that an older page belongs to a list since replaced. A load is opened with a begin call,
 * reports its result and is closed with end.
 */
#include <QtTest>

#include "pages/common/PageLoads.h"

// The bookkeeping of a paged list: overlapping loads, the guard of older pages, stale pages.
class TestPageLoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void overlappingLoads()
    {
        PageLoads loads;
        QSignalSpy loading(&loads, &PageLoads::isLoadingChanged);
        loads.beginFirst();
        loads.beginFirst();
        loads.end();
        QVERIFY(loads.isLoading()); // the other still runs
        loads.end();
        QVERIFY(!loads.isLoading());
        // The signal marks only the changes between idle and busy: the count goes 0, 1, 2, 1, 0,
        // but just the first and last steps are announced.
        QCOMPARE(loading.size(), 2);
        loads.end(); // unbalanced ends change nothing
        QVERIFY(!loads.isLoading());
    }

    void olderPagesNeedACursorAndQuiet()
    {
        PageLoads loads;
        QVERIFY(!loads.beginOlder());
        loads.beginFirst();
        loads.firstArrived(QStringLiteral("c1"));
        QVERIFY(!loads.beginOlder()); // the first load still runs
        loads.end();
        const auto older = loads.beginOlder();
        QVERIFY(older);
        QVERIFY(!loads.beginOlder());
        QVERIFY(loads.isCurrent(*older));
        // An older page without a cursor is the last one, so nothing more can be asked for.
        loads.olderArrived(std::nullopt);
        loads.end();
        QVERIFY(!loads.hasMore());
        QVERIFY(!loads.beginOlder());
    }

    void aReplacedListMakesOlderPagesStale()
    {
        PageLoads loads;
        loads.beginFirst();
        loads.firstArrived(QStringLiteral("c1"));
        loads.end();
        const auto older = loads.beginOlder();
        QVERIFY(older);
        loads.beginFirst();
        loads.firstFailed(QStringLiteral("down"));
        QVERIFY(loads.isCurrent(*older)); // a failed reload replaced nothing
        QCOMPARE(loads.loadError(), QStringLiteral("down"));
        // Only an arriving first page replaces the list; it also clears the earlier error.
        loads.firstArrived(QStringLiteral("c9"));
        QVERIFY(!loads.isCurrent(*older));
        QVERIFY(!loads.hasLoadError());
        QCOMPARE(loads.cursor(), std::optional<QString>(QStringLiteral("c9")));
    }
};

QTEST_GUILESS_MAIN(TestPageLoads)
#include "tst_pageloads.moc"
