/*
 * Steps a manual clock and the timers built on it through ordering, nesting, repetition,
 * cancelling and coroutine sleeps, then checks the real clock and timers with some slack. The fake
 * timers are constructed on the clock, so advancing them also moves the time that callbacks read.
 * This makes exact millisecond comparisons possible without waiting.
 */
#include <QtTest>

#include "support/FakeTime.h"

class TestTime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timersFireInDeadlineOrderWithTheClockAtTheirDeadline()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        const qint64 t0 = clock.monotonicMs();
        QList<QPair<QString, qint64>> fired;
        QObject context;
        // Started first but due later than the 100 ms timer, so deadlines decide the order; the
        // second 300 ms timer below ties with this one and must follow it.
        timers.singleShot(300, &context, [&] {
            fired.append({ QStringLiteral("b"), clock.monotonicMs() - t0 });
        });
        timers.singleShot(100, &context, [&] {
            fired.append({ QStringLiteral("a"), clock.monotonicMs() - t0 });
        });
        timers.singleShot(300, &context, [&] {
            fired.append({ QStringLiteral("c"), clock.monotonicMs() - t0 });
        });

        // 299 ms passes only the 100 ms deadline, and that callback must still read 100, not 299.
        // The next 1 ms releases both 300 ms timers.
        timers.advance(299);
        QCOMPARE(fired.size(), 1);
        timers.advance(1);
        const QList<QPair<QString, qint64>> expected { { QStringLiteral("a"), 100 },
            { QStringLiteral("b"), 300 }, { QStringLiteral("c"), 300 } };
        QCOMPARE(fired, expected);
        QCOMPARE(clock.monotonicMs() - t0, 300);
    }

    void aTimerStartedByAFiringTimerFiresInTheSameAdvance()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        QObject context;
        QList<qint64> at;
        const qint64 t0 = clock.monotonicMs();
        timers.singleShot(100, &context, [&] {
            at.append(clock.monotonicMs() - t0);
            // Counts from the firing timer's deadline, not from the end of the advance: 100 + 50
            // gives 150.
            timers.singleShot(50, &context, [&] { at.append(clock.monotonicMs() - t0); });
        });
        timers.advance(1000);
        QCOMPARE(at, (QList<qint64> { 100, 150 }));
    }

    void repeatingTimerAndStop()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        std::unique_ptr<Timer> t(timers.createTimer());
        t->setRepeating(true);
        int count = 0;
        QObject::connect(t.get(), &Timer::timeout, [&] {
            if (++count == 3)
                t->stop();
        });
        t->start(3000);
        // Room for ten timeouts of 3000 ms, so a count of three shows that stopping from inside
        // the handler takes effect at once.
        timers.advance(30000);
        QCOMPARE(count, 3);
        QVERIFY(!t->isActive());
        // With no timer pending the next due time is reported as -1.
        QCOMPARE(timers.nextDueInMs(), -1);
    }

    void stoppedOrDestroyedContextDoesNotFire()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        bool fired = false;
        auto handle = timers.singleShot(10, nullptr, [&] { fired = true; });
        // A null context means the caller owns the handle; stopping it prevents the call.
        handle->stop();
        {
            // The context dies at the end of this block, before time moves, and its timer must go
            // with it.
            QObject context;
            timers.singleShot(10, &context, [&] { fired = true; });
        }
        timers.advance(100);
        QVERIFY(!fired);
        delete handle.data();
    }

    void sleepResumesOnManualTime()
    {
        FakeClock clock;
        FakeTimers timers(clock);
        bool done = false;
        // The closure is a temporary that is gone after this statement, so the coroutine takes
        // parameters instead of captures; captures would dangle when the sleep resumes.
        auto task = [](Timers &t, bool &flag) -> QCoro::Task<void> {
            co_await t.sleep(2000);
            flag = true;
        }(timers, done);
        timers.advance(1999);
        QVERIFY(!done);
        timers.advance(1);
        QVERIFY(done);
    }

    void wallClockMovesWithMonotonic()
    {
        FakeClock clock;
        const QDateTime start = clock.now();
        clock.step(1500);
        QCOMPARE(start.msecsTo(clock.now()), 1500);
        QCOMPARE(clock.now().timeSpec(), Qt::UTC);
    }

    void systemClockIsMonotonic()
    {
        SystemClock clock;
        const qint64 a = clock.monotonicMs();
        QTest::qWait(20);
        // Lower than the 20 ms waited, to leave room for rounding and coarse timers.
        QVERIFY(clock.monotonicMs() - a >= 15);
        QVERIFY(qAbs(clock.now().secsTo(QDateTime::currentDateTimeUtc())) < 2);
    }

    void qtTimersSleep()
    {
        QtTimers timers;
        bool done = false;
        auto task = [](Timers &t, bool &flag) -> QCoro::Task<void> {
            co_await t.sleep(30);
            flag = true;
        }(timers, done);
        // Processes events while it polls, which the real timers need in order to fire; 2000 ms is
        // only the upper limit.
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
    }
};

QTEST_GUILESS_MAIN(TestTime)
#include "tst_time.moc"
