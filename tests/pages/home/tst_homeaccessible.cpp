/*
 * Loads the Home page into a real window over the test rig and checks what it offers through Qt's
 * accessibility tree and keyboard focus. Window puts the shell, the rig's services and two routed
 * dictations in place, then loads and shows the page. The test functions wait until the rows
 * exist, find one by the start of its transcript, and query its accessible interface or send it
 * keys; whether a row is open is read back from the model. Window's destructor waits for a running
 * load before it takes the view down.
 */
#include <QtTest>

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "HomeRig.h"
#include "base/QmlInstances.h"
#include "pages/common/Pages.h"
#include "shell/Shell.h"
#include "support/FakeAccountState.h"

#include "support/LeakCheckPause.h"
#include "support/QuickItems.h"

// The Home page as a screen reader and a keyboard user meet it: each dictation a list item
// named by its time and text, its buttons saying which dictation they act on, and the row
// opened by Return and by the Press action as by a click.
class TestHomeAccessible : public QObject
{
    Q_OBJECT

    struct Window
    {
        // Declared first, so it is constructed before the rig, the shell and the view, and
        // destroyed after them.
        LeakCheckPause pause;
        HomeRig rig { QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone("America/New_York")) };
        FakeAccountState account;
        Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers };
        // On the heap so that the destructor can delete the view at a chosen moment, while the
        // shell, account and rig behind it are still alive.
        QQuickView &view = *new QQuickView;

        Window()
        {
            account.setSignedIn(true);
            shell.scenes().setTimeZone(QTimeZone::utc());
            // The shell, the page registration and the instances go in before setSource below,
            // because setSource loads the page and creates its objects.
            shell.install(*view.engine());
            Pages::install(shell.content());
            QmlInstances &instances = QmlInstances::of(*view.engine());
            instances.add(rig.env.api);
            instances.add(*rig.env.auth);
            instances.add(rig.env.events);
            instances.add(rig.env.defaults);
            instances.add<Clock>(rig.env.clock);
            instances.add<Timers>(rig.env.timers);
            instances.add<Clipboard>(rig.clipboard);
            instances.add(rig.formats);
            // The later dictation comes first in the routed page, so "Lunch" is model row 0, the
            // row that expanded(0) asks about.
            RemoteRecording a = rig.rec("a", rig.local(3, 10, 8, 40));
            a.transcript = QStringLiteral("Lunch with Ana moved to Friday");
            rig.routePage({ a, rig.rec("b", rig.local(3, 10, 8, 0)) }, {});
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.setSource(shell.content().pageUrl());
            view.resize(1180, 760);
            view.show();
            view.requestActivate();
        }
        ~Window()
        {
            // The spin lets a load in flight end while the objects that take its reply still
            // exist. It also ends when there is no model to ask.
            page()->setProperty("visible", false);
            StoreEnv::spinUntil([this] { return !home() || !home()->loads()->isLoading(); });
            delete &view;
            // Objects released with deleteLater are deleted here, before the members they may
            // still refer to are destroyed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Window(const Window &) = delete;
        Window &operator=(const Window &) = delete;

        QQuickItem *page() const { return view.rootObject(); }
        HomeModel *home() const { return page() ? page()->property("model_").value<HomeModel *>() : nullptr; }
        // The row of the dictation whose text starts so.
        QQuickItem *row(const QString &start) const
        {
            // Gives null while no visible row matches, so callers can poll with QTRY_VERIFY until
            // the list has built its rows.
            for (QQuickItem *row : QuickItems::all(page(), QStringLiteral("dictationRow")))
                if (row->property("transcript").toString().startsWith(start) && row->isVisible())
                    return row;
            return nullptr;
        }
        bool expanded(int modelRow) const
        {
            return home()->data(home()->index(modelRow), HomeModel::ExpandedRole).toBool();
        }
    };

    // The names of the accessible objects at or below iface with that role.
    static QStringList names(QAccessibleInterface *iface, QAccessible::Role role)
    {
        QStringList out;
        if (!iface)
            return out;
        if (iface->role() == role)
            out << iface->text(QAccessible::Name);
        // Goes depth first, so the names come out in tree order; a child without an interface adds
        // nothing.
        for (int i = 0; i < iface->childCount(); ++i)
            out << names(iface->child(i), role);
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void rowsAreListItemsNamedByTheirContent()
    {
        Window w;
        QTRY_COMPARE(w.home()->rowCount(), 2);
        QTRY_VERIFY(w.row(QStringLiteral("Lunch")));
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(w.row(QStringLiteral("Lunch")));
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::ListItem);
        // The time as the page shows it (the locale's time format may space it otherwise).
        const QString time = w.row(QStringLiteral("Lunch"))->property("time").toString();
        QCOMPARE(QString(time).replace(QChar(0x202F), QLatin1Char(' ')), QStringLiteral("8:40 AM"));
        // Compared with the time exactly as the row gives it, since the space was replaced in a
        // copy above.
        QCOMPARE(row->text(QAccessible::Name), time + QStringLiteral(", Lunch with Ana moved to Friday"));
        QVERIFY(row->state().focusable);

        // The dictation's own words are read, and each button says which dictation it acts on.
        QVERIFY(
            names(row, QAccessible::StaticText).contains(QStringLiteral("Lunch with Ana moved to Friday")));
        const QStringList buttons = names(row, QAccessible::Button);
        QVERIFY2(
            buttons.contains(QStringLiteral("Delete dictation from ") + time), qPrintable(buttons.join('|')));
        QVERIFY2(
            buttons.contains(QStringLiteral("Copy dictation from ") + time), qPrintable(buttons.join('|')));
    }

    void returnAndPressOpenTheRow()
    {
        Window w;
        // Key events and active focus depend on the window being active, so this wait comes before
        // both.
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_COMPARE(w.home()->rowCount(), 2);
        QTRY_VERIFY(w.row(QStringLiteral("Lunch")));
        QQuickItem *row = w.row(QStringLiteral("Lunch"));
        row->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(row->hasActiveFocus());
        QTest::keyClick(&w.view, Qt::Key_Return);
        QTRY_VERIFY(w.expanded(0));

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
        QVERIFY(iface && iface->actionInterface());
        // Return has already opened the row, so Press has to close it; a Press that did nothing
        // would leave it expanded and fail below.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(!w.expanded(0));
    }

    void tabReachesTheRowAndItsButtonsInOrder()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.view));
        QTRY_COMPARE(w.home()->rowCount(), 2);
        QTRY_VERIFY(w.row(QStringLiteral("Lunch")));
        QQuickItem *row = w.row(QStringLiteral("Lunch"));
        row->forceActiveFocus(Qt::TabFocusReason);
        // Focus starts on the row itself, so one Tab has to land on its first button and a second
        // on the next.
        QTest::keyClick(&w.view, Qt::Key_Tab);
        QQuickItem *next = w.view.activeFocusItem();
        QVERIFY(next);
        QCOMPARE(next->objectName(), QStringLiteral("deleteButton"));
        // The delete button shows while it has focus, as it does under the pointer.
        QTRY_COMPARE(next->opacity(), 1.0);
        QTest::keyClick(&w.view, Qt::Key_Tab);
        QCOMPARE(w.view.activeFocusItem()->objectName(), QStringLiteral("copyButton"));
    }
};

// The tests show windows and move focus, so they need a GUI application, not just a core one.
QTEST_MAIN(TestHomeAccessible)
#include "tst_homeaccessible.moc"
