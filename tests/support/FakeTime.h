#pragma once

#include "base/Clock.h"
#include "base/Timers.h"

#include <QList>
#include <QPointer>

// Manual time for tests: a clock that moves only when told, and timers that fire in
// deadline order as it moves (ties in the order they were started).
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_monotonicMs; }

    void setNow(const QDateTime &wall);
    // Moves both clocks; fires no timers (FakeTimers::advance does).
    void step(qint64 ms);

private:
    QDateTime m_wallStart;
    qint64 m_monotonicMs = 1'000'000;
    qint64 m_wallOffsetMs = 0;
};

class FakeTimer;

class FakeTimers final : public Timers
{
public:
    explicit FakeTimers(FakeClock &clock)
        : m_clock(clock)
    {
    }

    Timer *createTimer(QObject *parent = nullptr) override;

    // Advances manual time by ms, firing every timer that falls due on the way, each with
    // the clock set to its own deadline.
    void advance(qint64 ms);
    // Fires the timers due now (after a coroutine has started one with 0 ms).
    void runDue() { advance(0); }

    int activeCount() const;
    // Milliseconds until the next active timer fires, or -1 when none is active.
    qint64 nextDueInMs() const;

    FakeClock &clock() { return m_clock; }

private:
    friend class FakeTimer;
    FakeClock &m_clock;
    QList<QPointer<FakeTimer>> m_timers;
    quint64 m_sequence = 0;
};
