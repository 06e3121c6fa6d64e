/*
 * Runs timers on a hand-moved clock, so nothing here waits for real time. Starting a timer stamps
 * it with a monotonic deadline and a sequence number shared by its FakeTimers. advance() then
 * repeatedly picks the earliest due timer, steps the clock to its deadline, fires it and delivers
 * queued calls.
 */
#include "support/FakeTime.h"

#include <QCoreApplication>
#include <limits>

namespace {
// Coroutines awaiting a signal resume through a queued call: deliver those at once so a
// coroutine woken by a timer runs at that timer's manual time.
void deliverQueuedCalls()
{
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}
} // namespace

FakeClock::FakeClock(QDateTime start)
    : m_wallStart(std::move(start))
{
}

QDateTime FakeClock::now() const
{
    return m_wallStart.addMSecs(m_wallOffsetMs);
}

void FakeClock::setNow(const QDateTime &wall)
{
    // Monotonic time stays put, so a new wall time shifts no timer deadline.
    m_wallStart = wall;
    m_wallOffsetMs = 0;
}

void FakeClock::step(qint64 ms)
{
    m_monotonicMs += ms;
    m_wallOffsetMs += ms;
}

class FakeTimer final : public Timer
{
public:
    FakeTimer(FakeTimers &owner, QObject *parent)
        : Timer(parent)
        , m_owner(owner)
    {
    }

    void start(qint64 ms) override
    {
        m_interval = qMax<qint64>(0, ms);
        m_deadline = m_owner.m_clock.monotonicMs() + m_interval;
        m_order = ++m_owner.m_sequence;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    void setRepeating(bool repeating) override { m_repeating = repeating; }

    qint64 m_deadline = 0;
    qint64 m_interval = 0;
    quint64 m_order = 0;
    bool m_active = false;
    bool m_repeating = false;

    void fire()
    {
        // Re-arming comes before the signal so that a handler's own stop() or start() has the last
        // word. The step of at least 1 ms lets advance() get past a repeating timer whose interval
        // is 0.
        if (m_repeating) {
            m_deadline += qMax<qint64>(1, m_interval);
            m_order = ++m_owner.m_sequence;
        } else {
            m_active = false;
        }
        Q_EMIT timeout();
    }

private:
    FakeTimers &m_owner;
};

Timer *FakeTimers::createTimer(QObject *parent)
{
    auto *timer = new FakeTimer(*this, parent);
    m_timers.append(timer);
    return timer;
}

void FakeTimers::advance(qint64 ms)
{
    const qint64 target = m_clock.monotonicMs() + ms;
    deliverQueuedCalls();
    // The list is searched afresh each round because a handler may start, stop or destroy timers.
    // With a repeating 40 ms timer just started, advance(100) fires it at 40 and 80, then moves
    // the clock the last 20 ms.
    for (;;) {
        m_timers.removeAll(nullptr);
        FakeTimer *next = nullptr;
        for (const auto &t : std::as_const(m_timers)) {
            if (!t || !t->m_active || t->m_deadline > target)
                continue;
            if (!next || t->m_deadline < next->m_deadline
                || (t->m_deadline == next->m_deadline && t->m_order < next->m_order))
                next = t;
        }
        if (!next)
            break;
        // A deadline that step() has already passed fires late, without turning the clock back.
        if (next->m_deadline > m_clock.monotonicMs())
            m_clock.step(next->m_deadline - m_clock.monotonicMs());
        next->fire();
        deliverQueuedCalls();
    }
    if (target > m_clock.monotonicMs())
        m_clock.step(target - m_clock.monotonicMs());
}

int FakeTimers::activeCount() const
{
    int n = 0;
    for (const auto &t : m_timers)
        n += (t && t->m_active) ? 1 : 0;
    return n;
}

// An overdue timer counts as 0, so -1 can only mean that none is active.
qint64 FakeTimers::nextDueInMs() const
{
    qint64 best = std::numeric_limits<qint64>::max();
    for (const auto &t : m_timers)
        if (t && t->m_active)
            best = qMin(best, t->m_deadline - m_clock.monotonicMs());
    return best == std::numeric_limits<qint64>::max() ? -1 : qMax<qint64>(0, best);
}
