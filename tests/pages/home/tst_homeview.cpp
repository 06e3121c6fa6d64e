/*
 * Sends simulated clicks, drags and key presses to the Home page in a window of its own, then
 * checks both what the fake service was asked and what the page shows. Each test makes a Window,
 * whose rig holds the service, clipboard and formats, and sets the routes its first load needs
 * before showPage. The model is read through home() and role(), while rowNamed() ties a model row
 * to the item drawn for it. Answers and animations come later than the event that starts them, so
 * the QTRY macros poll before an item or role is relied on.
 */
#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "HomeRig.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"
#include "support/TaskOutcome.h"
#include "support/TextBounds.h"

namespace {

// The Home page's rig as its view tests use it: on 10 March 2026 at noon in New York, the
// page hidden and its loads ended before the window goes.
struct HomeViewRig : HomeRig
{
    // New York is at UTC-4 on this day, so noon is 16:00 UTC, and a row at rig.local(3, 10, 9, 41)
    // is from earlier the same day, 13:41 UTC.
    HomeViewRig()
        : HomeRig(QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone("America/New_York")))
    {
    }
    // Starts from the environment's services and puts in the rig's own clipboard and formats, so a
    // test can look into w.rig.clipboard after a click on Copy. The pointers lead to members of
    // the rig, which therefore has to outlive the page.
    PageServices pageServices()
    {
        PageServices services = env.pageServices();
        services.settings = nullptr;
        services.clipboard = &clipboard;
        services.formats = &formats;
        return services;
    }
    // Hides the page before it waits, then keeps the event loop going until the model reports no
    // load under way.
    void beforeClose(QQuickItem *page)
    {
        page->setProperty("visible", false);
        StoreEnv::spinUntil([page] {
            // The model is looked up afresh on each pass, and a page without one counts as
            // finished, so the wait doesn't hang on it.
            HomeModel *home = PageWindow<HomeViewRig>::modelOf<HomeModel>(page);
            return !home || !home->loads()->isLoading();
        });
    }
};

using Window = PageWindow<HomeViewRig>;

// Goes through the root item on each call and keeps nothing, so it is for use once showPage has
// put a page there.
HomeModel *home(const Window &w)
{
    return Window::modelOf<HomeModel>(w.root());
}
// Reads the model and not the drawn item, so it tells what a click has led to even while the row
// is still being animated.
QVariant role(const Window &w, int row, int r)
{
    return home(w)->data(home(w)->index(row), r);
}
QList<QQuickItem *> rows(const Window &w)
{
    return QuickItems::all(w.root(), QStringLiteral("dictationRow"));
}
// Matches by the time text a row shows, since the order of the items need not be the model's. The
// first visible match wins, so rows that a test tells apart need different times, such as 9:41 and
// 9:00. The result is null while the list has no such row drawn, which is why callers wait for it
// with QTRY_VERIFY first.
QQuickItem *rowNamed(const Window &w, int modelRow)
{
    for (QQuickItem *row : rows(w))
        if (row->property("time").toString() == role(w, modelRow, HomeModel::TimeRole).toString()
            && row->isVisible())
            return row;
    return nullptr;
}

} // namespace

// The Home page drawn offscreen against the fake service: what a click on a row's buttons does.
class TestHomeView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the tests. Texts made with the default locale would otherwise follow the
    // language and region of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void theHomeSectionShowsThisPage()
    {
        Window w;
        w.showPage(SidebarItem::Home);
        QVERIFY(w.root());
        QCOMPARE(w.root()->objectName(), QStringLiteral("homePage"));
        QVERIFY(home(w));
        // The state below is compared once, without a retry, so the load has to be over by then.
        QTRY_VERIFY(!home(w)->loads()->isLoading());
        QCOMPARE(home(w)->contentState(), int(HomeModel::EmptyCard));
    }

    // Takes one row through Copy, Delete, opening, a drag and closing. The steps build on each
    // other: the row item found at the start is used to the end, so the delete in the middle has
    // to fail and leave the row in place.
    void buttonsDoNotExpandTheRow()
    {
        Window w;
        RemoteRecording a = w.rig.rec("a", w.rig.local(3, 10, 9, 41));
        a.rawTranscript = QStringLiteral("heard text");
        w.rig.routePage({ a, w.rig.rec("b", w.rig.local(3, 10, 9, 0)) }, {});
        FakeService::Reply refused = FakeService::Reply::error(500, "x", "down");
        // Keeps the answer out for 100 ms, so the row can be checked while the delete is under
        // way, before the refusal brings the notice.
        refused.delayMs = 100;
        w.rig.env.service.route("DELETE", QStringLiteral("/v1/recordings/a"), refused);
        w.showPage(SidebarItem::Home);
        QTRY_COMPARE(home(w)->rowCount(), 2);
        QTRY_VERIFY(rowNamed(w, 0));
        QQuickItem *row = rowNamed(w, 0);
        QVERIFY(row);

        QQuickItem *copy = QuickItems::first(row, QStringLiteral("copyButton"));
        QVERIFY(copy);
        QuickItems::click(w.view, copy);
        QTRY_VERIFY(role(w, 0, HomeModel::CopiedRole).toBool());
        // Copy takes the transcript, not the raw transcript set above.
        QCOMPARE(w.rig.clipboard.content, std::optional<QString>(a.transcript));
        QVERIFY(!role(w, 0, HomeModel::ExpandedRole).toBool());

        QQuickItem *remove = QuickItems::first(row, QStringLiteral("deleteButton"));
        QVERIFY(remove);
        QuickItems::click(w.view, remove);
        QTRY_COMPARE(w.rig.env.service.requests("DELETE", QStringLiteral("/v1/recordings/a")).size(), 1);
        QVERIFY(!role(w, 0, HomeModel::ExpandedRole).toBool());
        // The notice is the page's own wording; the service's message, "down", is not part of it.
        QTRY_COMPARE(home(w)->notice(), QStringLiteral("Couldn't delete"));

        // A click elsewhere on the row expands it, and shows what was heard.
        QList<qreal> heights;
        // Connected before the click, so that the first step of the growth is recorded too.
        const auto watch
            = connect(row, &QQuickItem::heightChanged, this, [&] { heights.append(row->height()); });
        // The point (20, 20) is inside the row but on neither button. The same point closes the
        // row at the end.
        QuickItems::click(w.view, row, QPointF(20, 20));
        QTRY_VERIFY(role(w, 0, HomeModel::ExpandedRole).toBool());
        QQuickItem *heard = QuickItems::first(row, QStringLiteral("heardLine"));
        QVERIFY(heard);
        QTRY_VERIFY(heard->isVisible());
        QCOMPARE(heard->property("text").toString(), QStringLiteral("Heard: heard text"));

        // The row grows to its full text through heights between, not in one step.
        QTRY_VERIFY(row->height() > 60);
        // A jump to the full height would give a single change, so three or more show heights in
        // between. Each change appends the row's current height, so the last entry matches on the
        // way as well and this wait can end before the growth does.
        QTRY_VERIFY(!heights.isEmpty() && heights.size() >= 3 && heights.last() == row->height());
        // Lets the growth come to rest; expandedHeight and the drag's points below are taken from
        // the final layout.
        QTest::qWait(250);
        // The list of heights is destroyed before the window at the end of the test, so a height
        // change during closing must no longer reach the lambda that writes to it.
        disconnect(watch);
        QVERIFY2(heights.size() >= 3, qPrintable(QString::number(heights.size())));
        QVERIFY(heights.first() < heights.last());
        const qreal expandedHeight = row->height();

        // Dragging across the full text selects it and leaves the row expanded.
        QQuickItem *full = QuickItems::first(row, QStringLiteral("fullText"));
        QVERIFY(full);
        QTRY_VERIFY(full->isVisible());
        // The drag runs at half the text's height, from 2 pixels inside its left edge to its
        // middle. The points are mapped to the scene because the mouse events go to the window.
        const QPoint from = full->mapToScene(QPointF(2, full->height() / 2)).toPoint();
        const QPoint to = full->mapToScene(QPointF(full->width() / 2, full->height() / 2)).toPoint();
        QTest::mousePress(&w.view, Qt::LeftButton, {}, from);
        // Moves in fifths of the way: over 100 pixels the pointer stops at 20, 40, 60, 80 and 100,
        // the last being the point of release. Without moves between press and release there would
        // be no drag to select by.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(&w.view, from + (to - from) * step / 5);
        QTest::mouseRelease(&w.view, Qt::LeftButton, {}, to);
        QVERIFY(!full->property("selectedText").toString().isEmpty());
        // A release taken for a click could close the row a moment later, so it gets 50 ms to show
        // before the row is checked.
        QTest::qWait(50);
        QVERIFY(role(w, 0, HomeModel::ExpandedRole).toBool());
        QCOMPARE(row->height(), expandedHeight);

        // A click outside the text collapses it again.
        QuickItems::click(w.view, row, QPointF(20, 20));
        QTRY_VERIFY(!role(w, 0, HomeModel::ExpandedRole).toBool());
        // The same bound of 60 serves both ways: an open row is taller, a closed one lower.
        QTRY_VERIFY(row->height() < 60);
    }

    void clearMenuClearsEverything()
    {
        Window w;
        w.rig.routePage({ w.rig.rec("a", w.rig.local(3, 10, 9, 41)) }, {});
        // The count of 1 in the answer agrees with the one dictation on the page and with the
        // notice checked at the end.
        w.rig.env.service.route(
            "DELETE", HomeRig::recordingsPath, FakeService::Reply::json(200, "{\"deleted\":1}"));
        w.showPage(SidebarItem::Home);
        QTRY_VERIFY(QuickItems::first(w.root(), QStringLiteral("clearMenu")));
        QQuickItem *clear = QuickItems::first(w.root(), QStringLiteral("clearMenu"));
        QTRY_VERIFY(clear->isVisible());
        QuickItems::click(w.view, clear);
        // Two things share this name: the item found above is the button, and the page's property
        // holds the popup that the button opens.
        auto *menu = w.root()->property("clearMenu").value<QObject *>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // The last item deletes every dictation: no day limit in the call.
        QQuickItem *everything = nullptr;
        // Index 4 is the fifth entry of the menu. The text is compared before the entry is used,
        // so a changed order fails here and doesn't set off another entry.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, everything), Q_ARG(int, 4));
        QVERIFY(everything);
        QCOMPARE(everything->property("text").toString(), QStringLiteral("Everything"));
        // Emits the entry's signal by name, which runs its handlers without a click, wherever the
        // entry lies in the popup.
        QMetaObject::invokeMethod(everything, "triggered");
        QTRY_COMPARE(w.rig.env.service.requests("DELETE", HomeRig::recordingsPath).size(), 1);
        QVERIFY(w.rig.env.service.requests("DELETE", HomeRig::recordingsPath)[0].query.isEmpty());
        QTRY_COMPARE(home(w)->notice(), QStringLiteral("Cleared 1 dictation"));
    }

    // A deleted row fades out into the list's pool of rows; the rows built from that pool later,
    // on scrolling down, are drawn whole.
    void rowsBuiltAfterADeleteAreDrawnWhole()
    {
        Window w;
        // Forty rows are more than the view holds, so some are left to be built on scrolling.
        QStringList ids;
        for (int i = 0; i < 40; ++i)
            ids.append(QStringLiteral("r%1").arg(i));
        w.rig.routePage(w.rig.recs(ids), {});
        w.rig.env.service.route(
            "DELETE", QStringLiteral("/v1/recordings/r0"), FakeService::Reply::json(200, "{}"));
        w.showPage(SidebarItem::Home);
        QTRY_COMPARE(home(w)->rowCount(), 40);
        QTRY_VERIFY(rowNamed(w, 0));
        QuickItems::click(w.view, QuickItems::first(rowNamed(w, 0), QStringLiteral("deleteButton")));
        QTRY_COMPARE(home(w)->rowCount(), 39);
        // The page's root item is itself the list, so itemAtIndex, contentY and contentHeight are
        // reached on it.
        auto *list = w.root();
        // The rows the list shows now (pooled ones are kept hidden, not destroyed).
        const auto drawnWhole = [&w, list] {
            // The list's rectangle and those of its rows are both mapped to the scene, so they can
            // be compared at any scroll position.
            const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            for (int i = 0; i < home(w)->rowCount(); ++i) {
                QQuickItem *entry = nullptr;
                QMetaObject::invokeMethod(
                    list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry), Q_ARG(int, i));
                // A row counts against the list only if it is built, visible and within the view.
                // itemAtIndex gives null for a row not built yet, and a faded row out of view
                // isn't seen.
                if (entry && entry->isVisible()
                    && entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height())).intersects(view)
                    && entry->opacity() < 1)
                    return false;
            }
            return true;
        };
        // The fade-out ends and its row goes back to the pool.
        QTRY_VERIFY(drawnWhole());
        // The furthest contentY by height: 2,000 pixels of content in a view of 600 give 1,400,
        // and from 0 the loop then stops at 0, 150 and so on up to 1,350. Steps shorter than the
        // view let each row come into sight at some stop.
        const qreal bottom = list->property("contentHeight").toReal() - list->height();
        for (qreal y = list->property("contentY").toReal(); y < bottom; y += 150) {
            list->setProperty("contentY", y);
            // The rows for the new position have to be laid out before their opacity is looked at.
            QVERIFY(QQuickTest::qWaitForPolish(&w.view));
            QVERIFY2(drawnWhole(), qPrintable(QStringLiteral("at %1").arg(y)));
        }
    }

    // A long name shrinks the greeting to fit beside the picture; long, right-to-left and CJK
    // texts and very large or negative numbers from the service stay inside their places, at
    // the window's smallest size and at its usual one.
    void badInputStaysInPlace_data()
    {
        // The columns must keep the order and types of the values streamed in below, and the names
        // that QFETCH asks for.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        // The long names have 2,000, 300 (10 times 30) and 400 (4 times 100) characters. Of these
        // only the right-to-left one has spaces to break a line at.
        const QList<std::pair<const char *, QString>> names {
            { "short name", QStringLiteral("Maximilia") },
            { "2,000 characters", QString(2000, u'n') },
            { "right to left", QString::fromUtf8("שלום עולם ").repeated(30) },
            { "CJK", QString::fromUtf8("山田太郎").repeated(100) },
        };
        // Two sizes by four names make eight runs, with tags such as "CJK, 1110x600".
        for (const QSize size : { QSize(1110, 600), QSize(1180, 760) })
            for (const auto &[label, name] : names)
                QTest::addRow("%s, %dx%d", label, size.width(), size.height()) << size << name;
    }
    void badInputStaysInPlace()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        Window w;
        // The account is given its name and refreshed before the page is shown, so the page meets
        // the long name in its first layout.
        w.rig.env.service.route("GET", QStringLiteral("/v1/me"),
            FakeService::Reply::json(200,
                QJsonDocument(QJsonObject { { "id", "u1" }, { "email", "ana@example.com" },
                                  { "words_remaining", 1000 }, { "name", name } })
                    .toJson(QJsonDocument::Compact)));
        runTask(w.rig.env.auth->refresh());
        RemoteRecording a = w.rig.rec("a", w.rig.local(3, 10, 9, 41));
        // The name twice with a space between, so the 2,000-character name gives a text of 4,001.
        a.transcript = name + u' ' + name;
        w.rig.routePage({ a }, {});
        // Sixteen digits don't fit in 32 bits and take far more room than everyday counts; the -5
        // adds a minus sign.
        w.rig.routeStats(1000000000000000, -5, 1000000000000000);
        w.showPage(SidebarItem::Home);
        // Resized once the page is up, so the page has to lay itself out again at the size under
        // test.
        w.view.resize(size);
        QTRY_VERIFY(home(w)->statsKnown());
        QTRY_VERIFY(rowNamed(w, 0));
        QQuickItem *greeting = QuickItems::first(w.root(), QStringLiteral("greeting"));
        // Other words come before the name, hence endsWith. The text property keeps the whole
        // string even where less of it is drawn.
        QVERIFY(greeting->property("text").toString().endsWith(name));
        // Clicked open, the whole text wraps inside the row.
        QuickItems::click(w.view, rowNamed(w, 0), QPointF(20, 20));
        QTRY_VERIFY(role(w, 0, HomeModel::ExpandedRole).toBool());
        // Places are measured once, without a retry, so the row's growth and the last layout have
        // to be over first.
        QTest::qWait(250);
        QVERIFY(QQuickTest::qWaitForPolish(&w.view));
        // Gives one entry for each finding, which the failure message then lists line by line.
        const QStringList out = TextBounds::outOfPlace(w.view);
        QVERIFY2(out.isEmpty(), qPrintable(out.join(u'\n')));
    }

    // The kit's tooltip: the first row's Copy tip opens below its button, clear of "Clear"
    // above the row, and inside the window; the Clear menu is the kit's too.
    void theCopyToolTipLeavesClearInView()
    {
        Window w;
        w.rig.routePage({ w.rig.rec("a", w.rig.local(3, 10, 9, 41)) }, {});
        w.showPage(SidebarItem::Home);
        QTRY_VERIFY(rowNamed(w, 0));
        QQuickItem *clear = QuickItems::first(w.root(), QStringLiteral("clearMenu"));
        QTRY_VERIFY(clear && clear->isVisible());
        QQuickItem *copy = QuickItems::first(rowNamed(w, 0), QStringLiteral("copyButton"));
        auto *tip = copy->findChild<QObject *>(QStringLiteral("copyToolTip"));
        QVERIFY(tip);
        // A move with no button pressed: the tip opens on hovering alone.
        QTest::mouseMove(&w.view, QuickItems::scenePoint(copy));
        QTRY_VERIFY(tip->property("opened").toBool());
        // A Qt Quick popup is not itself an item, so its background item stands in for it when its
        // place in the scene is measured.
        auto *tipItem = tip->property("background").value<QQuickItem *>();
        QVERIFY(tipItem);
        const QRectF tipRect = tipItem->mapRectToScene(QRectF(0, 0, tipItem->width(), tipItem->height()));
        const QRectF clearRect = clear->mapRectToScene(QRectF(0, 0, clear->width(), clear->height()));
        QVERIFY2(!tipRect.intersects(clearRect),
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(tipRect.x())
                           .arg(tipRect.y())
                           .arg(tipRect.width())
                           .arg(tipRect.height())));
        QVERIFY(QRectF(0, 0, w.view.width(), w.view.height()).contains(tipRect));
        QCOMPARE(tip->property("text").toString(), QStringLiteral("Copy"));

        QuickItems::click(w.view, clear);
        auto *menu = w.root()->property("clearMenu").value<QObject *>();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("clearMenuPopup"));
        QTRY_VERIFY(menu->property("opened").toBool());
        auto *menuItem = menu->property("background").value<QQuickItem *>();
        const QRectF menuRect = menuItem->mapRectToScene(QRectF(0, 0, menuItem->width(), menuItem->height()));
        // Leaves at least 8 pixels to each edge: in a window of 1180 by 760 the menu must lie
        // within 8 to 1172 across and 8 to 752 down.
        QVERIFY(QRectF(8, 8, w.view.width() - 16, w.view.height() - 16).contains(menuRect));
        QTest::keyClick(&w.view, Qt::Key_Escape);
        // A popup stays visible until its closing transition is over, so this waits for the menu
        // to be gone and not just on its way out.
        QTRY_VERIFY(!menu->property("visible").toBool());
    }

    void failedLoadShowsTheErrorCard()
    {
        Window w;
        w.rig.failFirstPage(QStringLiteral("The service is down."));
        w.showPage(SidebarItem::Home);
        QTRY_COMPARE(home(w)->contentState(), int(HomeModel::ErrorCard));
        QQuickItem *card = QuickItems::first(w.root(), QStringLiteral("errorCard"));
        QVERIFY(card);
        QVERIFY(card->isVisible());
        // The good answer is put in only once the error card is up. The failed load is over by
        // then, so it takes the click on the card's button to fetch it.
        w.rig.routePage({ w.rig.rec("a", w.rig.local(3, 10, 9, 41)) }, {});
        QQuickItem *retry = QuickItems::first(card, QStringLiteral("cardButton"));
        QVERIFY(retry);
        QuickItems::click(w.view, retry);
        QTRY_COMPARE(home(w)->contentState(), int(HomeModel::List));
    }
};

// Makes a main with a GUI application, which the views need.
QTEST_MAIN(TestHomeView)
#include "tst_homeview.moc"
