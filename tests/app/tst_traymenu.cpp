/*
 * Drives the tray menu with hand-moved fake time and callbacks that count their calls, so the
 * timing checks need no real waiting. The four callbacks go in as one braced list, and their order
 * fixes which count a menu entry raises. An event posted on the shared AppEvents object runs a
 * callback at once and, after a delay on the fake timers, leads to a signal on that same object.
 */
#include <QtTest>

#include "app/TrayMenu.h"
#include "base/AppEvents.h"
#include "support/FakeTime.h"

#include <QAction>
#include <QApplication>

class TestTrayMenu : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void menuItemsAndTheirActions()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        AppEvents events;
        int shows = 0, pastes = 0, updates = 0, quits = 0;
        TrayMenu tray(
            events, timers, { [&] { ++shows; }, [&] { ++pastes; }, [&] { ++updates; }, [&] { ++quits; } });
        QStringList texts;
        for (QAction *a : tray.menu()->actions())
            texts.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts,
            (QStringList { QStringLiteral("Home"), QStringLiteral("Add More Words…"),
                QStringLiteral("Paste Last Transcription (Ctrl+Super+V)"), QStringLiteral("-"),
                QStringLiteral("Check for Updates..."), QStringLiteral("-"), QStringLiteral("Quit") }));
        // Separators take up indexes too: they sit at 3 and 5, which puts Quit at 6.
        const auto actions = tray.menu()->actions();
        actions[0]->trigger();
        actions[2]->trigger();
        actions[4]->trigger();
        actions[6]->trigger();
        QCOMPARE(shows, 1);
        QCOMPARE(pastes, 1);
        QCOMPARE(updates, 1);
        QCOMPARE(quits, 1);
    }

    void withoutATrayHostNothingIsShown()
    {
        // The offscreen desktop of the tests has no tray, like stock GNOME: the app then
        // keeps its window reachable through a second launch (see the launch tests).
        FakeClock clock;
        FakeTimers timers(clock);
        AppEvents events;
        TrayMenu tray(events, timers, {});
        QVERIFY(!TrayMenu::trayAvailable());
        QVERIFY(!tray.show());
    }

    void addWordsOpensTheWindowThenSelectsTheSection()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        AppEvents events;
        int shows = 0;
        TrayMenu tray(events, timers, { [&] { ++shows; }, {}, {}, {} });
        QSignalSpy showAddWords(&events, &AppEvents::sayvoShowAddWords);
        events.postOpenAddWords(); // as the controller does on "insufficient_credits"
        QCOMPARE(shows, 1);
        // 299 must not be enough and one more step, 300 in total, must be, so the two checks pin
        // the delay exactly.
        timers.advance(299);
        QCOMPARE(showAddWords.size(), 0);
        timers.advance(1);
        QCOMPARE(showAddWords.size(), 1);
    }
};

QTEST_MAIN(TestTrayMenu)
#include "tst_traymenu.moc"
