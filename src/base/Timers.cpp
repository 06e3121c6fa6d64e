/*
 * Builds delayed callbacks and an awaitable sleep on createTimer(), so both run on whatever kind
 * of timer the Timers object makes. QtTimers makes ones backed by a QTimer.
 */
#include "base/Timers.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

#include <qcoro/qcorosignal.h>

QPointer<Timer> Timers::singleShot(qint64 ms, QObject *context, std::function<void()> fn)
{
    Timer *timer = createTimer(context);
    QObject::connect(timer, &Timer::timeout, context, [timer, fn = std::move(fn)] {
        // Deletion waits for the event loop, so the timer outlives its own signal; the returned
        // QPointer then turns null.
        timer->deleteLater();
        fn();
    });
    timer->start(ms);
    return timer;
}

QCoro::Task<void> Timers::sleep(qint64 ms)
{
    // Deleted later, not at once: the coroutine resumes inside the timer's own signal.
    std::unique_ptr<Timer, void (*)(Timer *)> timer(createTimer(nullptr), [](Timer *t) { t->deleteLater(); });
    timer->start(ms);
    co_await qCoro(timer.get(), &Timer::timeout);
}

namespace {

class QtTimer final : public Timer
{
public:
    explicit QtTimer(QObject *parent)
        : Timer(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Timer::timeout);
    }

    // QTimer takes an int, so a negative delay becomes 0 and a longer one stops at INT_MAX
    // milliseconds, about 24.8 days.
    void start(qint64 ms) override { m_timer.start(int(std::clamp<qint64>(ms, 0, INT_MAX))); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setRepeating(bool repeating) override { m_timer.setSingleShot(!repeating); }

private:
    QTimer m_timer;
};

} // namespace

Timer *QtTimers::createTimer(QObject *parent)
{
    return new QtTimer(parent);
}
