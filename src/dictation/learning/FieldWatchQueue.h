#pragma once

#include <QObject>
#include <QThread>
#include <QtGlobal>
#include <functional>

class Clock;

// Time as the field-watch thread sees it: a monotonic clock and one-shot calls at a deadline.
// The tests step it by hand, so minutes of watching run in microseconds.
class WatchTicks
{
public:
    virtual ~WatchTicks() = default;

    // Milliseconds on a monotonic clock. Any thread.
    virtual qint64 nowMs() const = 0;
    // Calls fn on context's thread once nowMs() has reached dueMs, unless context is gone by
    // then. Called on context's thread; calls due at the same moment run in the order asked.
    virtual void callAt(qint64 dueMs, QObject *context, std::function<void()> fn) = 0;
};

// Real time: the monotonic clock of a Clock and precise Qt timers.
class ClockWatchTicks final : public WatchTicks
{
public:
    explicit ClockWatchTicks(const Clock &clock)
        : m_clock(clock)
    {
    }

    qint64 nowMs() const override;
    void callAt(qint64 dueMs, QObject *context, std::function<void()> fn) override;

private:
    const Clock &m_clock;
};

// The one worker thread of the correction watch. Reads of another application's fields block
// for up to half a second each, so they never run on the main thread; every watch keeps its
// state here and nowhere else, and work runs strictly in the order it was posted, which is the
// only guard that state needs.
class FieldWatchQueue
{
public:
    static constexpr auto threadName = "com.quorvane.sayvo.field-watch";

    explicit FieldWatchQueue(WatchTicks &ticks);
    // Lets the work that is running finish; work not yet started is dropped.
    ~FieldWatchQueue();
    FieldWatchQueue(const FieldWatchQueue &) = delete;
    FieldWatchQueue &operator=(const FieldWatchQueue &) = delete;

    // Runs work on the queue after everything posted before it. Any thread.
    void async(std::function<void()> work);
    // Runs work on the queue once the queue's clock reaches dueMs. On the queue only.
    void at(qint64 dueMs, std::function<void()> work);
    // The queue's clock. Any thread.
    qint64 nowMs() const { return m_ticks.nowMs(); }

    // Runs work on the queue and waits for it, after everything posted before it (never from
    // the queue itself). Tests use it to see a watch's state between two steps.
    void sync(const std::function<void()> &work);
    void flush()
    {
        sync([] {});
    }

    bool isQueueThread() const;
    const QThread &thread() const { return m_thread; }

private:
    WatchTicks &m_ticks;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on m_thread
};
