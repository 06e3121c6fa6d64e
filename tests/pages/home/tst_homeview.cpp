#include <QtTest>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "HomeRig.h"
#include "support/PageWindow.h"
#include "support/QuickItems.h"

namespace {

// The Home page's rig as its view tests use it: on 10 March 2026 at noon in New York, the
// page hidden and its loads ended before the window goes.
struct HomeViewRig : HomeRig
{
    HomeViewRig()
        : HomeRig(QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone("America/New_York")))
    {
    }
    PageServices pageServices()
    {
        PageServices services = env.pageServices();
        services.settings = nullptr;
        services.clipboard = &clipboard;
        services.formats = &formats;
        return services;
    }
    void beforeClose(QQuickItem *page)
    {
        page->setProperty("visible", false);
        StoreEnv::spinUntil([page] {
            HomeModel *home = PageWindow<HomeViewRig>::modelOf<HomeModel>(page);
            return !home || !home->loads()->isLoading();
        });
    }
};

using Window = PageWindow<HomeViewRig>;

HomeModel *home(const Window &w)
{
    return Window::modelOf<HomeModel>(w.root());
}
QVariant role(const Window &w, int row, int r)
{
    return home(w)->data(home(w)->index(row), r);
}
QList<QQuickItem *> rows(const Window &w)
{
    return QuickItems::all(w.root(), QStringLiteral("dictationRow"));
}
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
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void theHomeSectionShowsThisPage()
    {
        Window w;
        w.showPage(SidebarItem::Home);
        QVERIFY(w.root());
        QCOMPARE(w.root()->objectName(), QStringLiteral("homePage"));
        QVERIFY(home(w));
        QTRY_VERIFY(!home(w)->loads()->isLoading());
        QCOMPARE(home(w)->contentState(), int(HomeModel::EmptyCard));
    }

    void buttonsDoNotExpandTheRow()
    {
        Window w;
        RemoteRecording a = w.rig.rec("a", w.rig.local(3, 10, 9, 41));
        a.rawTranscript = QStringLiteral("heard text");
        w.rig.routePage({ a, w.rig.rec("b", w.rig.local(3, 10, 9, 0)) }, {});
        FakeService::Reply refused = FakeService::Reply::error(500, "x", "down");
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
        QCOMPARE(w.rig.clipboard.content, std::optional<QString>(a.transcript));
        QVERIFY(!role(w, 0, HomeModel::ExpandedRole).toBool());

        QQuickItem *remove = QuickItems::first(row, QStringLiteral("deleteButton"));
        QVERIFY(remove);
        QuickItems::click(w.view, remove);
        QTRY_COMPARE(w.rig.env.service.requests("DELETE", QStringLiteral("/v1/recordings/a")).size(), 1);
        QVERIFY(!role(w, 0, HomeModel::ExpandedRole).toBool());
        QTRY_COMPARE(home(w)->notice(), QStringLiteral("Couldn't delete"));

        // A click elsewhere on the row expands it, and shows what was heard.
        QList<qreal> heights;
        const auto watch
            = connect(row, &QQuickItem::heightChanged, this, [&] { heights.append(row->height()); });
        QuickItems::click(w.view, row, QPointF(20, 20));
        QTRY_VERIFY(role(w, 0, HomeModel::ExpandedRole).toBool());
        QQuickItem *heard = QuickItems::first(row, QStringLiteral("heardLine"));
        QVERIFY(heard);
        QTRY_VERIFY(heard->isVisible());
        QCOMPARE(heard->property("text").toString(), QStringLiteral("Heard: heard text"));

        // The row grows to its full text through heights between, not in one step.
        QTRY_VERIFY(row->height() > 60);
        QTRY_VERIFY(!heights.isEmpty() && heights.size() >= 3 && heights.last() == row->height());
        QTest::qWait(250);
        disconnect(watch);
        QVERIFY2(heights.size() >= 3, qPrintable(QString::number(heights.size())));
        QVERIFY(heights.first() < heights.last());
        const qreal expandedHeight = row->height();

        // Dragging across the full text selects it and leaves the row expanded.
        QQuickItem *full = QuickItems::first(row, QStringLiteral("fullText"));
        QVERIFY(full);
        QTRY_VERIFY(full->isVisible());
        const QPoint from = full->mapToScene(QPointF(2, full->height() / 2)).toPoint();
        const QPoint to = full->mapToScene(QPointF(full->width() / 2, full->height() / 2)).toPoint();
        QTest::mousePress(&w.view, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(&w.view, from + (to - from) * step / 5);
        QTest::mouseRelease(&w.view, Qt::LeftButton, {}, to);
        QVERIFY(!full->property("selectedText").toString().isEmpty());
        QTest::qWait(50);
        QVERIFY(role(w, 0, HomeModel::ExpandedRole).toBool());
        QCOMPARE(row->height(), expandedHeight);

        // A click outside the text collapses it again.
        QuickItems::click(w.view, row, QPointF(20, 20));
        QTRY_VERIFY(!role(w, 0, HomeModel::ExpandedRole).toBool());
        QTRY_VERIFY(row->height() < 60);
    }

    void clearMenuClearsEverything()
    {
        Window w;
        w.rig.routePage({ w.rig.rec("a", w.rig.local(3, 10, 9, 41)) }, {});
        w.rig.env.service.route(
            "DELETE", HomeRig::recordingsPath, FakeService::Reply::json(200, "{\"deleted\":1}"));
        w.showPage(SidebarItem::Home);
        QTRY_VERIFY(QuickItems::first(w.root(), QStringLiteral("clearMenu")));
        QQuickItem *clear = QuickItems::first(w.root(), QStringLiteral("clearMenu"));
        QTRY_VERIFY(clear->isVisible());
        QuickItems::click(w.view, clear);
        auto *menu = w.root()->property("clearMenu").value<QObject *>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        // The last item deletes every dictation: no day limit in the call.
        QQuickItem *everything = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, everything), Q_ARG(int, 4));
        QVERIFY(everything);
        QCOMPARE(everything->property("text").toString(), QStringLiteral("Everything"));
        QMetaObject::invokeMethod(everything, "triggered");
        QTRY_COMPARE(w.rig.env.service.requests("DELETE", HomeRig::recordingsPath).size(), 1);
        QVERIFY(w.rig.env.service.requests("DELETE", HomeRig::recordingsPath)[0].query.isEmpty());
        QTRY_COMPARE(home(w)->notice(), QStringLiteral("Cleared 1 dictation"));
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
        w.rig.routePage({ w.rig.rec("a", w.rig.local(3, 10, 9, 41)) }, {});
        QQuickItem *retry = QuickItems::first(card, QStringLiteral("cardButton"));
        QVERIFY(retry);
        QuickItems::click(w.view, retry);
        QTRY_COMPARE(home(w)->contentState(), int(HomeModel::List));
    }
};

QTEST_MAIN(TestHomeView)
#include "tst_homeview.moc"
